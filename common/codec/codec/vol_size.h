#pragma once
// Reads the picture size that an MPEG-4 Visual stream declares in its video
// object layer header (the VOL that our encoders put on every key frame and
// that BuildBoxVolHeader writes for the capture box's stream).
#include <cstddef>
#include <cstdint>
#include <optional>

namespace dvr {

struct VolSize {
  int width = 0;
  int height = 0;
};

// The size in the first layer header (start code 00 00 01 2x) found before
// the first picture (00 00 01 B6). Nothing when there is none, when the layer
// is not rectangular (it then carries no size), or when the header ends or
// breaks a marker bit before its size. The values are as declared (0..8191):
// the caller decides which sizes it can take.
std::optional<VolSize> ReadVolSize(const std::uint8_t* data, std::size_t size);

}  // namespace dvr
