/*
 * Launches a program with posix_spawn and reads back from /proc which executable a pid runs;
 * nothing here waits for the child, so reaping it falls to the caller.
 */
#include "live/spawn_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <climits>

extern char** environ;

namespace dvr::live {

pid_t SpawnChild(const std::string& program, const std::vector<std::string>& args, int pass_fd, int child_fd) {
  // These pointers borrow from program and args, so both must stay unchanged until the spawn call
  // returns.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int tmp = -1;
  if (pass_fd >= 0) {
    // Through a high copy, so that dup2 onto child_fd always clears close-on-exec.
    tmp = fcntl(pass_fd, F_DUPFD_CLOEXEC, 64);
    if (tmp < 0) {
      posix_spawn_file_actions_destroy(&fa);
      return -1;
    }
    posix_spawn_file_actions_adddup2(&fa, tmp, child_fd);
  }
  pid_t pid = -1;
  // The error number comes back as the result, not in errno.
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // Closes the parent's copy; the child's goes at exec.
  if (tmp >= 0) close(tmp);
  return rc == 0 ? pid : -1;
}

std::string ProcessExe(pid_t pid) {
  char buf[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // readlink adds no terminating null, so n alone gives the length.
  const ssize_t n = readlink(link.c_str(), buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  std::string exe(buf, size_t(n));
  // A program replaced by a rebuild still names its old file.
  const std::string deleted = " (deleted)";
  // "/opt/Server (deleted)" has 21 characters; dropping the 10 of the suffix leaves "/opt/Server".
  if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
    exe.resize(exe.size() - deleted.size());
  return exe;
}

}  // namespace dvr::live
