#pragma once
// Dequantisation factors for the reconstruction: per quantiser 1..31 an
// intra and an inter table of 64 factors that fold the fast DCT's scale
// factors into the matrix weights, laid out in the transposed scan the
// inverse DCT takes, and the DC factors by quantiser.
#include <array>
#include <cstdint>

#include "codec/bitstream_records.h"

namespace dvr::usb {

class CDequantTables {
 public:
  // Tables for `formatCode` and, when given, the format block's two custom
  // matrices (raster order).
  CDequantTables(int formatCode, const FormatBlock* customMatrices);

  // Factor of coefficient `transposed` (column * 8 + row) at quantiser q.
  const std::int32_t* Intra(int q) const { return intra_[Clamp(q)].data(); }
  const std::int32_t* Inter(int q) const { return inter_[Clamp(q)].data(); }
  std::int32_t LumaDc(int q) const { return lumaDc_[Clamp(q)]; }
  std::int32_t ChromaDc(int q) const { return chromaDc_[Clamp(q)]; }
  bool IntraRounding() const { return intraRounding_; }

  // Level L with factor F becomes (L F + sign(L) (0x7FFF + (rounding ? F / 2 : 0))) >> 16.
  static std::int32_t Dequantise(std::int32_t level, std::int32_t factor, bool rounding) {
    if (level == 0) return 0;
    const std::int64_t bias = 0x7FFF + (rounding ? factor / 2 : 0);
    const std::int64_t v = (static_cast<std::int64_t>(level) * factor + (level > 0 ? bias : -bias)) >> 16;
    return static_cast<std::int32_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
  }

 private:
  static int Clamp(int q) { return q < 1 ? 1 : q > 31 ? 31 : q; }
  std::array<std::array<std::int32_t, 64>, 32> intra_{};
  std::array<std::array<std::int32_t, 64>, 32> inter_{};
  std::array<std::int32_t, 32> lumaDc_{};
  std::array<std::int32_t, 32> chromaDc_{};
  bool intraRounding_;
};

}  // namespace dvr::usb
