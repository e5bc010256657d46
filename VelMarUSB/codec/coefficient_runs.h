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

}  // namespace dvr::usb
