#pragma once
// The stream's two copies of frame data: a linear copy and a rectangle copy
// (row by row between two strides). Source and destination must not overlap.
#include <cstdint>

namespace dvr::usb {

// Copies `count` bytes (nothing when count < 1); returns count.
long CopyBytes(std::uint8_t* destination, const std::uint8_t* source, long count);
// Copies `rows` lines of `width` bytes; nothing when rows < 1 or width < 1.
void CopyRect(std::uint8_t* destination, long destinationStride, const std::uint8_t* source, long sourceStride,
              long width, long rows);

}  // namespace dvr::usb
