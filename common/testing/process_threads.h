#pragma once
// The threads of a running process, as /proc lists them.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace dvr::testing {

struct ProcessThread {
  pid_t tid = 0;
  std::string name;  // what the thread calls itself (at most 15 bytes)
};

// Empty when the process is gone.
std::vector<ProcessThread> ThreadsOf(pid_t pid);

// The threads of `pid` that would take `sig` (they do not block it) yet keep
// a descriptor table of their own: a handler run there cannot reach the
// process's descriptors. nullopt when the kernel cannot compare the tables.
std::optional<std::vector<ProcessThread>> ThreadsCutOffFromDescriptors(pid_t pid, int sig);

}  // namespace dvr::testing
