#include "viewer/backup_viewer.h"

#include <strings.h>

#include <string>

#include "process/process_list.h"
#include "process/spawn.h"

namespace dvr::client {

Status CBackupViewer::Start(std::filesystem::path exe) {
  if (exe.empty()) exe = SiblingProgram("Viewer");
  if (exe.empty()) return Status::Error("no backup viewer");
  SpawnOptions o;
  o.working_dir = exe.parent_path();
  pid_t pid = 0;
  Status s = SpawnProgram(exe, {"2"}, o, &pid);
  if (s.ok()) child_ = pid;
  return s;
}

bool CBackupViewer::CheckRunning(const std::filesystem::path& proc) {
  if (child_ > 0 && ReapChild(child_, false).has_value()) child_ = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::optional<std::string> exe = ExecutableOf(it->path());
    if (exe && strcasecmp(std::string(NameAfterLastSlash(*exe)).c_str(), "Viewer") == 0) return true;
  }
  return false;
}

}  // namespace dvr::client
