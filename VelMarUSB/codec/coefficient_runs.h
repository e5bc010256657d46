#pragma once
// The coded coefficients of a block as a standard syntax can carry them:
// levels of 0 (which no standard code expresses) only lengthen the run of
// the next coefficient, and a block keeps its pattern bit only while it
// holds a coefficient other than 0.
#include <cstdint>

#include "codec/bitstream_records.h"

namespace dvr::usb {

// The block's non-zero coefficients (runs capped at 63, at most 64); returns
// how many.
int CollectCoefficients(const CoefficientRecord& c, int block, std::uint8_t runs[64], std::int32_t levels[64]);
// The record's coded block pattern without the blocks that hold no
// coefficient other than 0.
int EffectivePattern(const MacroblockRecord& r, const CoefficientRecord& c);

// A reader's next decoded coefficient: `run` zeros, then `level`, stored as
// the block's n-th entry. False when the block would pass its 64 places.
inline bool AppendCoefficient(std::uint8_t runs[64], std::int32_t levels[64], int& n, int& position, int run,
                              std::int32_t level) {
  position += run;
  if (n == 64 || position > 63) return false;  // a block holds 64 coefficients
  ++position;
  runs[n] = static_cast<std::uint8_t>(run);
  levels[n] = level;
  ++n;
  return true;
}

}  // namespace dvr::usb
