/*
 * Packs one group's camera shares to the front of the result; stepping by at least 1 keeps the
 * loop finite and i below 16.
 */
#include "board/group_slices.h"

#include <algorithm>

namespace dvr::board {

std::array<uint32_t, 16> GroupSliceValues(int group, const std::array<uint8_t, 16>& shares,
                                          const std::array<uint8_t, 16>& formats, int groups) {
  std::array<uint32_t, 16> v{};
  if (group < 0) return v;
  int i = 0;
  for (int c = group; c < 16; c += std::max(1, groups)) v[i++] = formats[c] ? shares[c] : 0;
  return v;
}

}  // namespace dvr::board
