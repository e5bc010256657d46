/*
 * Turns packed 4:2:2 rows into opaque 32-bit pixels in integer arithmetic, two pixels sharing one
 * U and V; an odd last column is not written.
 */
#include "yuv/uyvy_rgb.h"

#include <algorithm>
#include <cstddef>

namespace dvr {
namespace {

uint8_t Clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

void UyvyToArgb(const uint8_t* uyvy, int width, int height, uint32_t* out) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = uyvy + static_cast<size_t>(y) * width * 2;
    uint32_t* d = out + static_cast<size_t>(y) * width;
    for (int x = 0; x + 1 < width; x += 2, s += 4) {
      const int u = s[0] - 128, v = s[2] - 128;
      for (int k = 0; k < 2; ++k) {
        const int c = (s[1 + 2 * k] - 16) * 298;
        // Factors are scaled by 256 and 128 rounds: grey Y 235 gives (65262 + 128) >> 8 = 255.
        const uint8_t r = Clamp8((c + 409 * v + 128) >> 8);
        const uint8_t gg = Clamp8((c - 100 * u - 208 * v + 128) >> 8);
        const uint8_t b = Clamp8((c + 516 * u + 128) >> 8);
        d[x + k] = 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{gg} << 8) | b;
      }
    }
  }
}

}  // namespace dvr
