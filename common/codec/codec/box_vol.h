#pragma once
// The sequence header (VO + VOL start codes and the layer header) that the USB
// capture box leaves out of its MPEG-4 frames, and that its transcoder writes
// in front of a stream when asked for one. Built from the picture size, the
// frame rate and, optionally, the two quantiser matrices, so that a standard
// decoder, or an AVI format block, can take the bare pictures.
#include <cstdint>
#include <vector>

namespace dvr {

// The two quantiser matrices, 64 values each in raster order (row by row),
// every value 1..255. They are written in zigzag order.
struct BoxVolMatrices {
  const std::uint8_t* intra = nullptr;
  const std::uint8_t* nonIntra = nullptr;
};

// Rectangular Simple-object layer at the box's time resolution with a fixed
// picture period of trunc(30000.1 / frameRate) (1001 for NTSC, 1200 for
// 25 pictures a second), obmc off, no resync markers, no data partitioning,
// byte-aligned with standard stuffing: 21 bytes, or 149 with matrices
// (quant_type 1). Empty for a size that does not fit the 13-bit fields (width
// or height 0 or above 8191), a frame rate whose period does not fit its 15
// bits, or a matrix with a value 0. With `bPictures` the layer tells a
// decoder that B pictures follow (vol_control_parameters with low_delay 0),
// so that it shows the pictures in their order: one byte more.
std::vector<std::uint8_t> BuildBoxVolHeader(int width, int height, double frameRate,
                                            const BoxVolMatrices* matrices = nullptr, bool bPictures = false);

// The picture period in units of 1/30000 s that the layer header carries for
// `frameRate`, or 0 when it does not fit 15 bits.
int BoxVolPictureIncrement(double frameRate);

}  // namespace dvr
