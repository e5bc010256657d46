#pragma once
// Decoding MPEG-4 Visual's (and H.263's) transform coefficient codes: the
// intra table B-16 and the inter table B-17 (the H.263 table) by the next
// 12 bits. The escape (0000011) is not in the tables: readers look for it
// first.
#include <cstdint>

namespace dvr::usb::mpeg4 {

struct Tcoef {
  std::uint8_t last, run, level;  // level: the magnitude; a sign bit follows the code
  std::uint8_t length;            // bits of the code without its sign; 0 for no code
};
Tcoef DecodeTcoef(bool intra, std::uint32_t next12);

}  // namespace dvr::usb::mpeg4
