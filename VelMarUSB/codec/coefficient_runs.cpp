/*
 * Reduces a macroblock's coefficients to the nonzero ones, as run and level pairs or as a block
 * pattern.
 */
#include "codec/coefficient_runs.h"

#include <algorithm>

namespace dvr::usb {

int CollectCoefficients(const CoefficientRecord& c, int block, std::uint8_t runs[64], std::int32_t levels[64]) {
  const int count = std::clamp(c.count[block], 0, 64);
  int n = 0, carried = 0;
  for (int i = 0; i < count; ++i) {
    const int run = c.position[block][i] + carried;
    if (c.level[block][i] == 0) {  // a zero level only lengthens the next run
      // The dropped coefficient is itself a zero: run 2 with level 0, then run 3, gives 2 + 1 + 3
      // = 6.
      carried = run + 1;
      continue;
    }
    runs[n] = static_cast<std::uint8_t>(std::min(run, 63));
    levels[n] = c.level[block][i];
    ++n;
    carried = 0;
  }
  return n;
}

int EffectivePattern(const MacroblockRecord& r, const CoefficientRecord& c) {
  int cbp = 0;
  for (int b = 0; b < 6; ++b) {
    // Blocks can only be removed from the record's pattern, never added.
    if (!(r.cbp & (32 >> b))) continue;
    const int count = std::clamp(c.count[b], 0, 64);
    for (int i = 0; i < count; ++i) {
      if (c.level[b][i] != 0) {
        cbp |= 32 >> b;
        break;
      }
    }
  }
  return cbp;
}

}  // namespace dvr::usb
