#pragma once
// The group-of-pictures time code of a picture number.
#include <cstdint>

namespace dvr::usb {

// 25-bit time code of picture `number` at `frameRate`: hours (5 bits, wrapping
// at 24), minutes (6), a marker bit, seconds (6) and the picture within its
// second (6), the drop-frame flag 0. The rate is rounded to whole pictures
// (at least 1).
std::uint32_t NumberToTimeCode(double number, double frameRate);

}  // namespace dvr::usb
