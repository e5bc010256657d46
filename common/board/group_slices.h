#pragma once
// The values the board's group slice operation takes for one converter group.
#include <array>
#include <cstdint>

namespace dvr::board {

// Values for group g of G groups: the shares of cameras g, g + G, g + 2G, ...
// below 16 (the share of a camera with a format, else 0), zeros after them.
std::array<uint32_t, 16> GroupSliceValues(int group, const std::array<uint8_t, 16>& shares,
                                          const std::array<uint8_t, 16>& formats, int groups);

}  // namespace dvr::board
