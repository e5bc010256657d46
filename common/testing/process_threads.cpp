/*
 * Lists a process's threads from its task folder in /proc, then sifts them in two steps, first by
 * the signal mask in each thread's status and then by asking the kernel whether the thread shares
 * the main thread's descriptor table.
 */
#include "testing/process_threads.h"

#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace dvr::testing {

std::vector<ProcessThread> ThreadsOf(pid_t pid) {
  std::vector<ProcessThread> threads;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(tasks, ec)) {
    ProcessThread t;
    t.tid = static_cast<pid_t>(std::stol(e.path().filename().string()));
    std::ifstream comm(e.path() / "comm");
    std::getline(comm, t.name);
    threads.push_back(std::move(t));
  }
  return threads;
}

namespace {

// The thread's blocked signals, as its status in /proc gives them.
unsigned long long BlockedSignals(pid_t pid, pid_t tid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  return 0;
}

}  // namespace

std::optional<std::vector<ProcessThread>> ThreadsCutOffFromDescriptors(pid_t pid, int sig) {
  std::vector<ProcessThread> cut;
  for (ProcessThread& t : ThreadsOf(pid)) {
    // Signal n is bit n - 1 of the mask: 15 tests 1 << 14, which is 0x4000. An unreadable status
    // gives a mask of 0, so the thread goes on to the comparison, where one that has ended is
    // skipped.
    if (BlockedSignals(pid, t.tid) & (1ULL << (sig - 1))) continue;
    const long same = ::syscall(SYS_kcmp, pid, t.tid, KCMP_FILES, 0, 0);
    if (same < 0) {
      if (errno == ESRCH) continue;  // the thread ended meanwhile
      return std::nullopt;
    }
    if (same != 0) cut.push_back(std::move(t));
  }
  return cut;
}

}  // namespace dvr::testing
