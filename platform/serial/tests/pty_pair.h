#pragma once
// For tests: a pseudo-terminal whose slave side stands in for a serial device
// and whose master side reads what was written to it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace dvr::testing {

// Line settings as the slave side reports them (TCGETS2). The kernel's
// pseudo-terminal forces 8 data bits and clears the parity-enable bit, but
// keeps the odd, mark/space and stop bits: `parity` is read from those, so it
// tells O, M and S apart from the rest but cannot tell E from N.
struct PtyLine {
  uint32_t baud = 0;
  bool other_baud = false;  // speed given as a number (BOTHER), not a classic code
  int data_bits = 0;
  char parity = '?';  // N (none or even), O, M (mark), S (space)
  int stop_bits = 0;
  bool raw = false;       // no output processing, no canonical input, no echo, no signals
  bool xon_xoff = false;  // any software flow control on
};

class PtyPair {
 public:
  PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slave_path() const { return slave_path_; }
  // Names the slave as COM<number> in <root>/ports.ini.
  void MapAsCom(int number, const std::filesystem::path& root) const;

  // Reads until `count` bytes arrived (at most 3 s), then whatever else comes
  // within `quiet_ms`.
  std::vector<uint8_t> Read(size_t count, int quiet_ms = 30);
  PtyLine Line() const;
  // Sends bytes towards the device side, as a camera's answer would come, and
  // waits (at most 3 s) until the device side has them queued.
  void Feed(const std::vector<uint8_t>& bytes);
  // Bytes waiting in the device side's receive queue.
  int PendingInput() const;

 private:
  UniqueFd master_;
  UniqueFd slave_;  // kept open so the master never sees a hang-up between opens
  std::string slave_path_;
};

}  // namespace dvr::testing
