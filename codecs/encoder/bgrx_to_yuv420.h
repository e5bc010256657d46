// 32-bit B G R X pictures (full range) to planar 4:2:0 video-range YUV with
// the BT.601 matrix: the export's stamped pictures take this path once per
// frame, where the generic converter spent more than the encoder's own motion
// search on D1 pictures. Chroma is the mean of each 2x2 block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dvr {

struct Yuv420Planes {
  std::uint8_t* y;
  std::uint8_t* u;
  std::uint8_t* v;
  std::ptrdiff_t yStride, uStride, vStride;
};

// width and height even; srcStride may be negative (last row first).
void BgrxToYuv420(const std::uint8_t* src, std::ptrdiff_t srcStride, int width, int height,
                  const Yuv420Planes& dst);

}  // namespace dvr
