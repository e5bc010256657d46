#pragma once
// Packed 4:2:2 pictures (U Y0 V Y1 per pixel pair) shown on the screen.
#include <cstdint>

namespace dvr {

// UYVY rows of width x 2 bytes to 0xAARRGGBB pixels (BT.601, studio range).
void UyvyToArgb(const uint8_t* uyvy, int width, int height, uint32_t* out);

}  // namespace dvr
