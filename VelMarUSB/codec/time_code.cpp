/*
 * Splits a picture number into clock fields by integer division and packs them into one word.
 */
#include "codec/time_code.h"

#include <cmath>

namespace dvr::usb {

std::uint32_t NumberToTimeCode(double number, double frameRate) {
  const double r = std::trunc(frameRate + 0.5);
  const std::uint64_t rate = r >= 1 && r < 1e6 ? static_cast<std::uint64_t>(r) : 1;
  const std::uint64_t n = number > 0 && number < 1.8e19 ? static_cast<std::uint64_t>(number) : 0;
  const std::uint64_t seconds = n / rate;
  const std::uint32_t f = static_cast<std::uint32_t>(n % rate) & 63;
  const std::uint32_t s = static_cast<std::uint32_t>(seconds % 60);
  const std::uint32_t m = static_cast<std::uint32_t>(seconds / 60 % 60);
  const std::uint32_t h = static_cast<std::uint32_t>(seconds / 3600 % 24);
  // Picture 1525 at rate 25 is 1 minute, 1 second, picture 0: 0x2000 | 0x1000 | 0x40 = 0x3040.
  return h << 19 | m << 13 | 1u << 12 | s << 6 | f;
}

}  // namespace dvr::usb
