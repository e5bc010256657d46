#pragma once
// The carrier of a modem port. With modem lines it is the DCD line, read at
// every wake of the port's reader. A pseudo-terminal has no lines: there the
// modem's results drive it, "CONNECT" up and "NO CARRIER" down, as a modem
// reports them, and closing the port stands for dropping DTR (the hang-up).
#include <optional>

#include "serial/serial_port.h"

namespace dvr::serial {

class CarrierWatch {
 public:
  // After the port was opened: whether it has lines, and their state.
  void Attach(const SerialPort& port);
  bool by_lines() const { return by_lines_; }
  bool up() const { return up_; }
  // With lines: the new state when DCD changed since the last look.
  std::optional<bool> Poll(const SerialPort& port);
  // Without lines: a "CONNECT" (true) or "NO CARRIER" (false) result; the
  // new state when it changed. Ignored on a port with lines.
  std::optional<bool> ReportResult(bool connect);
  void Reset() { up_ = false; }

 private:
  bool by_lines_ = false;
  bool up_ = false;
};

}  // namespace dvr::serial
