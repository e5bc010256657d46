#pragma once
// CPU time of a process (another one, from /proc) and of the calling thread.
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace dvr::bench {

// User and kernel CPU seconds of a process.
struct ProcessCpu {
  double user = 0, kernel = 0;
  double total() const { return user + kernel; }
  ProcessCpu operator-(const ProcessCpu& o) const { return {user - o.user, kernel - o.kernel}; }
  ProcessCpu operator+(const ProcessCpu& o) const { return {user + o.user, kernel + o.kernel}; }
};

// Zero for a process that has gone.
inline ProcessCpu ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  const double tick = double(sysconf(_SC_CLK_TCK));
  return {double(utime) / tick, double(stime) / tick};
}

// CPU seconds of a whole process (another one), to the nanosecond: its
// threads' run time, those ended included. Zero when it cannot be read.
inline double ProcessCpuClockSeconds(pid_t pid) {
  clockid_t clock{};
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds of this process, every thread's.
inline double OwnProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace dvr::bench
