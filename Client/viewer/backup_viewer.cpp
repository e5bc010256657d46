/*
 * Starts the second viewer program and finds out from the process list whether one is running,
 * whoever started it.
 */
#include "viewer/backup_viewer.h"

#include <strings.h>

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
  // The pid is kept only after a successful start, so CheckRunning has a real child to reap.
  if (s.ok()) child_ = pid;
  return s;
}

bool CBackupViewer::CheckRunning(const std::filesystem::path& proc) {
  if (child_ > 0 && ReapChild(child_, false).has_value()) child_ = 0;
  return FindExecutable(proc, [](std::string_view exe) {
           const std::string_view file = NameAfterLastSlash(exe);
           // The length test makes the match exact: "viewer" passes, "Viewer2" does not.
           return file.size() == 6 && strncasecmp(file.data(), "Viewer", 6) == 0;
         }) == 1;
}

}  // namespace dvr::client
