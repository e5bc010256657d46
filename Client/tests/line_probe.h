#pragma once
// For tests: what a serial device's driver keeps of the line settings
// (kernel termios2; a pseudo-terminal keeps the speed and the mark/space
// and odd bits, not the data bits).
#include <cstdint>

namespace dvr::client::test {

struct LineProbe {
  bool ok = false;
  uint32_t baud = 0;
  char parity = '?';  // N (none or even), O, M (mark), S (space)
};
LineProbe ProbeLine(int fd);

}  // namespace dvr::client::test
