/*
 * Turns the codes given by CoefficientCode into two flat tables of 4096 entries, so that
 * DecodeTcoef finds last, run and level with one index instead of a search.
 */
#include "codec/mpeg4_decode.h"

#include <array>

#include "codec/mpeg4_tables.h"

namespace dvr::usb::mpeg4 {
namespace {

using Table = std::array<Tcoef, 4096>;

Table Build(bool intra) {
  Table t{};
  for (int last = 0; last < 2; ++last)
    for (int run = 0; run < 64; ++run)
      for (int level = 1; level < 28; ++level) {
        const Vlc v = CoefficientCode(intra, last, run, level);
        if (!v.length || v.length > 12) continue;
        const int spare = 12 - v.length;
        // A short code takes every index that begins with it: a 3-bit code 2 fills 1024 to 1535.
        for (int s = 0; s < (1 << spare); ++s)
          t[(static_cast<std::size_t>(v.code) << spare) | static_cast<std::size_t>(s)] = {
              static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(run), static_cast<std::uint8_t>(level),
              v.length};
      }
  return t;
}

}  // namespace

Tcoef DecodeTcoef(bool intra, std::uint32_t next12) {
  // Built on the first call, then kept.
  static const Table kIntra = Build(true), kInter = Build(false);
  return (intra ? kIntra : kInter)[next12 & 4095];
}

}  // namespace dvr::usb::mpeg4
