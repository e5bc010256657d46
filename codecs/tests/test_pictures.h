#pragma once
// Synthetic pictures and picture comparison for the codec tests.
#include <cstdint>
#include <vector>

namespace dvr::test {

using Bytes = std::vector<std::uint8_t>;

// A UYVY picture, top-down: luma rises from top to bottom with a bright
// square that moves with `t`, so the rows' order and motion both show.
Bytes MakeUyvy(int w, int h, int t);
// The same picture as 32-bit BGRX, top-down (reference conversion).
Bytes UyvyToBgrx(const Bytes& uyvy, int w, int h);
// Scales a BGRX picture (reference for pictures delivered at another size).
Bytes ScaleBgrx(const Bytes& bgrx, int w, int h, int dw, int dh);
// Rows in reverse order.
Bytes FlipRows(const Bytes& picture, int rowBytes);
// PSNR over the B, G and R bytes of two BGRX pictures.
double PsnrBgrx(const Bytes& a, const Bytes& b);
// PSNR over every byte.
double PsnrBytes(const Bytes& a, const Bytes& b);
// Mean of the G bytes of the rows [y0, y1) of a BGRX picture.
double MeanGreen(const Bytes& bgrx, int w, int y0, int y1);

}  // namespace dvr::test
