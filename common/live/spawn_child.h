#pragma once
// Starts a program by argv (never through a shell), optionally handing it one
// descriptor at a fixed number. Returns the child's pid, or -1.
#include <sys/types.h>

#include <string>
#include <vector>

namespace dvr::live {

pid_t SpawnChild(const std::string& program, const std::vector<std::string>& args, int pass_fd, int child_fd);

// The program a live process is running (/proc/<pid>/exe); empty when gone.
std::string ProcessExe(pid_t pid);

}  // namespace dvr::live
