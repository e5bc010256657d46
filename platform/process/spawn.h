#pragma once
// Starting programs: always by an argv, never through a shell, and never by a
// path relative to the current directory.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace dvr {

// This process's executable and its folder (from /proc/self/exe).
std::filesystem::path OwnExecutable();
std::filesystem::path OwnExecutableDir();

// A suite program beside ours: <own folder>/../<name>/<name>. Empty for names
// that are not a plain program name.
std::filesystem::path SiblingProgram(std::string_view name);

struct SpawnOptions {
  std::filesystem::path working_dir;  // empty: the caller's
  // One descriptor handed to the child at number `child_fd` (none when -1).
  int pass_fd = -1;
  int child_fd = -1;
};

// Starts `exe` (an absolute path) with argv = exe, args... and stores its pid.
Status SpawnProgram(const std::filesystem::path& exe, const std::vector<std::string>& args,
                    const SpawnOptions& options, pid_t* pid);
// Starts the sibling suite program `name`.
Status SpawnSibling(std::string_view name, const std::vector<std::string>& args, const SpawnOptions& options,
                    pid_t* pid);

// Exit code of a child that has ended (128 + signal number when killed by a
// signal); nullopt while it runs or when `pid` is no child of ours. Blocks
// only when `wait` is set.
std::optional<int> ReapChild(pid_t pid, bool wait);

// Programs this process started and lets run on their own: each one that has
// ended is reaped at the next ReapEnded, so that none stays behind as a
// zombie for as long as this process runs.
class StartedPrograms {
 public:
  void Add(pid_t pid) {
    if (pid > 0) pids_.push_back(pid);
  }
  void ReapEnded();
  size_t running() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

}  // namespace dvr
