/*
 * Builds the synthetic pictures that the codec tests encode and measures how close the decoded
 * ones come to them. libswscale serves as the reference for colour conversion and scaling, through
 * one helper. Both PSNR functions share another helper and differ only in the bytes they compare.
 */
#include "test_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

extern "C" {
#include <libswscale/swscale.h>
}

namespace dvr::test {
namespace {

// The output has 4 bytes per pixel, so `to` must be a 32-bit format, and the input must be packed
// in a single plane. Equal sizes convert only; different ones also scale.
Bytes Convert(const Bytes& in, int w, int h, AVPixelFormat from, int inBpp, int dw, int dh, AVPixelFormat to) {
  SwsContext* s = sws_getContext(w, h, from, dw, dh, to, SWS_BICUBIC, nullptr, nullptr, nullptr);
  Bytes out(static_cast<std::size_t>(dw) * dh * 4);
  const std::uint8_t* src[4] = {in.data(), nullptr, nullptr, nullptr};
  int srcStride[4] = {w * inBpp, 0, 0, 0};
  std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {dw * 4, 0, 0, 0};
  sws_scale(s, src, srcStride, 0, h, dst, dstStride);
  sws_freeContext(s);
  return out;
}

// Compares the first `count` bytes of every `step`, so 4 and 3 leave out the unused fourth byte of
// BGRX. Different sizes or empty input give 0, which fails any floor; equal pictures give 99,
// since the formula would divide by zero.
double Psnr(const Bytes& a, const Bytes& b, int step, int count) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); i += step)
    for (int c = 0; c < count; ++c, ++n) {
      const double d = double(a[i + c]) - double(b[i + c]);
      sum += d * d;
    }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / n));
}

}  // namespace

Bytes MakeUyvy(int w, int h, int t) {
  Bytes p(static_cast<std::size_t>(w) * h * 2);
  // Both sides must be larger than 48, or the remainder has no valid divisor. Picture 3 at 176x144
  // has its square at 18, 12.
  const int sx = (t * 6) % (w - 48), sy = (t * 4) % (h - 48);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) {
      std::uint8_t* q = &p[(static_cast<std::size_t>(y) * w + x) * 2];
      for (int k = 0; k < 2; ++k) {
        // The background stays below 210 even with its stripes, so the square at 230 stands out
        // everywhere.
        int luma = 30 + 170 * y / h + ((x + k) % 64 < 32 ? 10 : 0);
        if (x + k >= sx && x + k < sx + 48 && y >= sy && y < sy + 48) luma = 230;
        q[1 + 2 * k] = static_cast<std::uint8_t>(luma);
      }
      q[0] = static_cast<std::uint8_t>(64 + 128 * x / w);
      q[2] = static_cast<std::uint8_t>(192 - 96 * y / h);
    }
  return p;
}

Bytes UyvyToBgrx(const Bytes& uyvy, int w, int h) {
  return Convert(uyvy, w, h, AV_PIX_FMT_UYVY422, 2, w, h, AV_PIX_FMT_BGR0);
}

Bytes ScaleBgrx(const Bytes& bgrx, int w, int h, int dw, int dh) {
  return Convert(bgrx, w, h, AV_PIX_FMT_BGR0, 4, dw, dh, AV_PIX_FMT_BGR0);
}

Bytes FlipRows(const Bytes& picture, int rowBytes) {
  Bytes out(picture.size());
  // rowBytes must divide the size exactly; bytes of an incomplete last row would stay zero.
  const std::size_t rows = picture.size() / rowBytes;
  for (std::size_t y = 0; y < rows; ++y)
    std::copy_n(&picture[y * rowBytes], rowBytes, &out[(rows - 1 - y) * rowBytes]);
  return out;
}

double PsnrBgrx(const Bytes& a, const Bytes& b) { return Psnr(a, b, 4, 3); }
double PsnrBytes(const Bytes& a, const Bytes& b) { return Psnr(a, b, 1, 1); }

double MeanGreen(const Bytes& bgrx, int w, int y0, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < w; ++x) sum += bgrx[(static_cast<std::size_t>(y) * w + x) * 4 + 1];
  return sum / (double(y1 - y0) * w);
}

}  // namespace dvr::test
