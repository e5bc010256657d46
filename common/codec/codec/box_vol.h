#pragma once
// The sequence header (VO + VOL start codes and the layer header) that the USB
// capture box leaves out of its MPEG-4 frames. Built from the picture size,
// the box's time resolution and its quantiser type, so that a standard
// decoder, or an AVI format block, can take the bare pictures.
#include <cstdint>
#include <vector>

namespace dvr {

// Rectangular Simple-object layer, obmc off, no resync markers, no data
// partitioning, byte-aligned with standard stuffing. Empty for a size that
// does not fit the 13-bit fields (width or height 0 or above 8191).
std::vector<std::uint8_t> BuildBoxVolHeader(int width, int height);

}  // namespace dvr
