/*
 * Adds repeatable noise to the brightness of the part of a picture that lies inside a motion
 * rectangle. Each pixel's noise comes from hashing its position with a seed made from the picture
 * number, so no state is kept between calls.
 */
#include "moving_grain.h"

#include <algorithm>

#include "picture.h"

namespace dvr::sim {
namespace {

// A well-mixed 32-bit value of a pixel's place and the picture number.
std::uint32_t Mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

}  // namespace

void AddMovingGrain(std::uint8_t* uyvy, int width, int height, const Rect& motion, int full_height,
                    std::uint32_t number) {
  if (width <= 0 || height <= 0 || full_height <= 0) return;
  // Scales the rectangle to this picture and clips it: at width 352, x = 100 of 704 becomes 50.
  const int x0 = std::clamp(motion.x * width / kFullWidth, 0, width);
  const int x1 = std::clamp((motion.x + motion.w) * width / kFullWidth, 0, width);
  const int y0 = std::clamp(motion.y * height / full_height, 0, height);
  const int y1 = std::clamp((motion.y + motion.h) * height / full_height, 0, height);
  const std::uint32_t seed = Mix(number * 0x9E3779B9u + 1);
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* row = uyvy + static_cast<std::size_t>(y) * width * 2;
    for (int x = x0; x < x1; ++x) {
      const std::uint32_t r = Mix(seed ^ static_cast<std::uint32_t>(y * width + x));
      // With amplitude 8 the remainder runs 0 to 16, giving -8 to 8.
      const int grain = static_cast<int>(r % (2 * kGrainAmplitude + 1)) - kGrainAmplitude;
      // Luma sits in the odd bytes; the colour bytes stay untouched.
      std::uint8_t& luma = row[2 * x + 1];
      luma = static_cast<std::uint8_t>(std::clamp(luma + grain, 0, 255));
    }
  }
}

}  // namespace dvr::sim
