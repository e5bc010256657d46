#pragma once
// Tells whether an MPEG-4 Visual frame holds a picture that decodes by itself
// (an intra VOP), from the bitstream alone: what a reader uses where no
// container flag can be trusted.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace dvr {

// True when the first picture (start code 00 00 01 B6) of `data` is intra
// coded (vop_coding_type 0), false for any other type. Nothing when no
// picture header is there.
std::optional<bool> Mpeg4PictureIsIntra(const std::uint8_t* data, std::size_t size);

}  // namespace dvr
