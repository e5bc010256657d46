#pragma once
// For tests whose recorder ends towards the configuration program: the Setup
// it started is found through its instance lock and ended, so no process
// outlives the test (nor its machine root).
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace dvr::recorder {

// Whether process `pid` is gone (or only a zombie left for its parent).
inline bool ProcessGone(pid_t pid) {
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
  const auto state = stat.find(") ");
  return state == std::string::npos || stat[state + 2] == 'Z';
}

// Waits up to `ms` for Setup's pid in `<dir>/SETUP.lock`, asks it to end
// (SIGTERM, as the session's end does) and waits up to `ms` more; SIGKILL
// after that. Returns the pid found (0: none appeared) and sets `*ended_by_term`
// when SIGTERM sufficed.
inline pid_t StopStartedSetup(const std::filesystem::path& run_dir, int ms, bool* ended_by_term = nullptr) {
  if (ended_by_term) *ended_by_term = false;
  const auto wait = [ms](auto done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  };
  long setup = 0;
  wait([&] {
    std::ifstream(run_dir / "SETUP.lock") >> setup;
    return setup > 1;
  });
  if (setup <= 1) return 0;
  const auto pid = static_cast<pid_t>(setup);
  ::kill(pid, SIGTERM);
  if (wait([&] { return ProcessGone(pid); })) {
    if (ended_by_term) *ended_by_term = true;
  } else {
    ::kill(pid, SIGKILL);
    wait([&] { return ProcessGone(pid); });
  }
  return pid;
}

}  // namespace dvr::recorder
