#pragma once
// Finding which code of a small prefix-free table the next input bits
// begin with, for the readers' less frequent codes.
#include <cstdint>

namespace dvr::usb {

// Index of the entry of table[from..n) (entries with `code` and `length`,
// length 0 meaning none, at most 16 bits) that the next 16 bits begin with;
// -1 when none.
template <typename Vlc>
int MatchCode(std::uint32_t next16, const Vlc* table, int from, int n) {
  for (int i = from; i < n; ++i) {
    const int len = table[i].length;
    if (len && (next16 >> (16 - len)) == table[i].code) return i;
  }
  return -1;
}

}  // namespace dvr::usb
