#pragma once
// The per-pixel rules of the mark (see wm_format.h).
#include <cstdint>

#include "VelMarWaterMark0100/wm_format.h"

namespace dvr::wm {

// The three low bits a pixel of `phase` (0 or 1) must carry.
constexpr uint8_t WantedBits(int phase) { return phase ? (~kParityPattern & 7) : kParityPattern; }

constexpr uint8_t PixelBits(const uint8_t* pixel) {
  return static_cast<uint8_t>((pixel[0] & 1) | (pixel[1] & 1) << 1 | (pixel[2] & 1) << 2);
}

// True when the pixel carries the pattern of its phase.
constexpr bool TestPixelParity(const uint8_t* pixel, int phase) { return PixelBits(pixel) == WantedBits(phase); }

// Makes the pixel carry the pattern of its phase, each channel moved by at most 1.
constexpr void SetPixelParity(uint8_t* pixel, int phase) {
  const uint8_t wanted = WantedBits(phase);
  for (int ch = 0; ch < 3; ++ch) {
    uint8_t& v = pixel[ch];
    const int bit = (wanted >> ch) & 1;
    if ((v & 1) == bit) continue;
    if (bit == 0)
      v = v < kCeiling ? static_cast<uint8_t>(v + 1) : static_cast<uint8_t>(v - 1);  // odd: never 255 + 1
    else
      v = v == 0 ? 1 : static_cast<uint8_t>(v - 1);
  }
}

}  // namespace dvr::wm
