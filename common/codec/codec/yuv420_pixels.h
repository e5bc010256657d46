#pragma once
// A planar 4:2:0 picture (as a decoder lends or copies it out) turned into
// 32-bit B G R X pixels: for a caller that keeps decoded pictures and needs
// the pixels of only some of them. The same pixels as the decoder's 32-bit
// output of an MPEG-4 picture at its own size, where the machine has AVX2
// (elsewhere the decoder's come from libswscale, within a few levels).
// Implemented by the Decoder library.
#include <cstddef>
#include <cstdint>

#include "codec/velmar_codec.h"

namespace dvr {

// picture.width x picture.height pixels into `out`, whose rows are
// `outStride` bytes apart (negative: the picture's first row is the last in
// memory).
void Yuv420ViewToBgrx(const Yuv420View& picture, std::uint8_t* out, std::ptrdiff_t outStride);

}  // namespace dvr
