#pragma once
// Post-filters of the decoded picture (outside the prediction loop): the
// deblocking and deringing filters of MPEG-4 Visual's post-processing annex.
#include <cstdint>

#include "codec/pixel_output.h"

namespace dvr::usb {

// Deblocks `length` (a multiple of 4) segments of ten samples that cross a
// block edge: segment i starts at `first + i * along`, its samples lie
// `across` bytes apart, and the edge falls between its fifth and sixth
// sample. q is the macroblock quantiser.
void DeblockEdge(std::uint8_t* first, long along, long across, int length, int q);

// Edge between luma (or chroma) lines y - 1 and y, columns x .. x + length - 1.
inline void DeblockHorizontalEdge(const Plane& p, int x, int y, int length, int q) {
  DeblockEdge(p.data + static_cast<long>(y - 5) * p.stride + x, 1, p.stride, length, q);
}
// Edge between columns x - 1 and x, lines y .. y + length - 1.
inline void DeblockVerticalEdge(const Plane& p, int x, int y, int length, int q) {
  DeblockEdge(p.data + static_cast<long>(y) * p.stride + x - 5, p.stride, 1, length, q);
}

struct BlockLevels {
  int min, max;
  int Threshold() const { return (max + min) / 2; }
  int Range() const { return max - min; }
};
BlockLevels MeasureBlock(const Plane& p, int x, int y);

// Deringing of the 8 x 8 block at (x, y) of a plane of width x height
// samples with `threshold`: a sample whose 3 x 3 neighbourhood lies wholly on
// one side of the threshold is smoothed, by at most q / 2.
void DeringBlock(const Plane& p, int width, int height, int x, int y, int threshold, int q);

}  // namespace dvr::usb
