#pragma once
// For tests: the simulated modem line program, started and ended by the
// test, its two ends as device paths, its reports and its carrier drop.
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>

#include "base/unique_fd.h"

namespace dvr::sim {

class ModemSimProcess {
 public:
  explicit ModemSimProcess(uint32_t rate = 56000) : rate_(rate) {}
  ~ModemSimProcess();
  ModemSimProcess(const ModemSimProcess&) = delete;
  ModemSimProcess& operator=(const ModemSimProcess&) = delete;

  // Starts the program and reads the paths of its two ends.
  bool Start(std::string* error);
  const std::string& end_a() const { return end_[0]; }
  const std::string& end_b() const { return end_[1]; }

  // Drops the carrier of the current call.
  bool DropCarrier() { return Send("drop\n"); }
  // Waits for a report line ("connect", "nocarrier", "ring B", ...) that came
  // after the last one a wait took; the lines before it are passed over.
  bool WaitReport(const std::string& line, int timeout_ms);

 private:
  bool Send(const std::string& text);
  // Reads report lines for at most `timeout_ms`; false on a time-out or end.
  bool ReadLine(std::string* line, int64_t deadline_ms);

  uint32_t rate_;
  pid_t pid_ = -1;
  UniqueFd to_;    // its standard input
  UniqueFd from_;  // its standard output
  std::string partial_;
  std::deque<std::string> lines_;
  std::string end_[2];
};

}  // namespace dvr::sim
