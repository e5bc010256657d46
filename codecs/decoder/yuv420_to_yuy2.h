// Planar 4:2:0 to packed 4:2:2 Y0 U Y1 V (YUY2), the layout the media
// players' element hands on: luma as it is, and each chroma row serving the
// two picture rows it lies between, as GStreamer's own converter does. No
// scaling filter runs: a D1 picture once went through libswscale's bicubic
// scaler for this, most of the element's time beside the decoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/yuv420_to_bgrx.h"

namespace dvr {

// width (even) x height pixels into `out`, whose rows are `outStride` bytes
// apart (at least width x 2).
void Yuv420ToYuy2(const Yuv420Source& src, int width, int height, std::uint8_t* out, std::ptrdiff_t outStride);

}  // namespace dvr
