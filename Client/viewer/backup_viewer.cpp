#include "viewer/backup_viewer.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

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
  // Every tick walks every process: one call per process reads its
  // executable's name, with no path built or looked up on the way.
  DIR* dir = ::opendir(proc.c_str());
  if (!dir) return false;
  bool found = false;
  char link[64], exe[4096];
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.empty() || name.size() > 20 || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    std::snprintf(link, sizeof link, "%s/exe", e->d_name);
    const ssize_t n = ::readlinkat(::dirfd(dir), link, exe, sizeof exe);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof exe) continue;
    std::string_view path(exe, static_cast<size_t>(n));
    // A program rebuilt while it runs is still itself.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
    const std::string_view file = NameAfterLastSlash(path);
    if (file.size() == 6 && strncasecmp(file.data(), "Viewer", 6) == 0) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace dvr::client
