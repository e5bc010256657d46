/*
 * Converts planar 4:2:0 samples to packed 4:2:2 or RGB, line by line. WritePixels finds the luma
 * and chroma samples of each line and passes them to the line writer of the format;
 * WriteMacroblockPixels has its own loop for the two 4:2:2 formats and hands the others to
 * WritePixels. The bottom-up formats give the same bytes within a line as their top-down partners:
 * the row order comes from the sign of the caller's step alone.
 */
#include "codec/pixel_output.h"

namespace dvr::usb {
namespace {

inline std::uint8_t Clip(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Y' = 75 (Y - 16) (Y below 16 taken as 16), then the three channels.
template <int Bytes>
void RgbLine(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width, std::uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    // Scaled by 64, which the shifts below take out again: luma 126 gives 75 * 110 = 8250, and
    // 8250 >> 6 = 128 in all three channels when both chroma samples are 128.
    const int l = y[x] > 16 ? 75 * (y[x] - 16) : 0;
    const int u = cb[x >> 1] - 128, v = cr[x >> 1] - 128;
    std::uint8_t* p = out + x * Bytes;
    // Strong chroma drives the sum out of the byte range, hence Clip: luma 16 with Cb 90 gives 129
    // * -38 >> 6 = -77, stored as 0.
    p[0] = Clip((l + 129 * u) >> 6);
    p[1] = Clip((l - 25 * u - 52 * v) >> 6);
    p[2] = Clip((l + 102 * v) >> 6);
    if constexpr (Bytes == 4) p[3] = 0;
  }
}

// Eight pixel pairs of a 4:2:2 line: the chroma samples interleaved
// (Cb Cr Cb Cr ...), then interleaved with the luma samples. Fixed-size
// byte interleaves, which the compiler turns into unpack instructions.
template <bool ChromaFirst>
inline void PackEight(const std::uint8_t* __restrict y, const std::uint8_t* __restrict cb,
                      const std::uint8_t* __restrict cr, std::uint8_t* __restrict out) {
  std::uint8_t c[16];
  for (int i = 0; i < 8; ++i) {
    c[2 * i] = cb[i];
    c[2 * i + 1] = cr[i];
  }
  for (int j = 0; j < 16; ++j) {
    out[2 * j + (ChromaFirst ? 0 : 1)] = c[j];
    out[2 * j + (ChromaFirst ? 1 : 0)] = y[j];
  }
}

template <bool ChromaFirst>
void PackedLine(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width, std::uint8_t* out) {
  const int pairs = width / 2;
  int i = 0;
  // A width of 40 has 20 pairs: two rounds here take 16 of them and the loop below the last 4.
  // PackEight reads and writes full blocks, so it must not run on a shorter rest.
  for (; i + 8 <= pairs; i += 8) PackEight<ChromaFirst>(y + 2 * i, cb + i, cr + i, out + 4 * i);
  for (; i < pairs; ++i) {
    out[4 * i + (ChromaFirst ? 0 : 1)] = cb[i];
    out[4 * i + (ChromaFirst ? 1 : 0)] = y[2 * i];
    out[4 * i + (ChromaFirst ? 2 : 3)] = cr[i];
    out[4 * i + (ChromaFirst ? 3 : 2)] = y[2 * i + 1];
  }
}

}  // namespace

void WriteMacroblockPixels(int format, const Picture420& src, int left, int top, std::uint8_t* out, long step) {
  if (format != kPixelUyvy && format != kPixelYuyv) {
    WritePixels(format, src, left, top, 16, 16, out, step);
    return;
  }
  const std::uint8_t* y = src.y.data + static_cast<long>(top) * src.y.stride + left;
  const std::uint8_t* cb = src.cb.data + static_cast<long>(top / 2) * src.cb.stride + left / 2;
  const std::uint8_t* cr = src.cr.data + static_cast<long>(top / 2) * src.cr.stride + left / 2;
  for (int r = 0; r < 16; ++r, out += step, y += src.y.stride) {
    // Eight pixel pairs: the macroblock's 16 samples of the line.
    if (format == kPixelUyvy) PackEight<true>(y, cb, cr, out);
    else PackEight<false>(y, cb, cr, out);
    // r counts from the macroblock's own first line, so top must be even for the chroma to change
    // on the right line.
    if (r & 1) {  // each chroma line serves two lines
      cb += src.cb.stride;
      cr += src.cr.stride;
    }
  }
}

// Counting per 16 pixels gives a line size without fractions: 720 pixels of kPixelBgr take 45 * 48
// = 2160 bytes.
int BytesPer16Pixels(int format) {
  switch (format) {
    case kPixelBgr:
    case kPixelBgrBottomUp: return 48;
    case kPixelBgr0:
    case kPixelBgr0BottomUp: return 64;
    default: return 32;
  }
}

bool BottomUp(int format) { return format == kPixelBgrBottomUp || format == kPixelBgr0BottomUp; }

bool WritesPixels(int format) {
  switch (format) {
    case kPixelYuyv:
    case kPixelUyvy:
    case kPixelBgr:
    case kPixelBgr0:
    case kPixelBgrBottomUp:
    case kPixelBgr0BottomUp: return true;
    default: return false;
  }
}

void WritePixels(int format, const Picture420& src, int left, int top, int width, int rows, std::uint8_t* out,
                 long step) {
  // Without this check an unknown format would reach the default case below and be written as
  // four-byte pixels.
  if (!WritesPixels(format)) return;
  for (int r = 0; r < rows; ++r, out += step) {
    const int line = top + r;
    const std::uint8_t* y = src.y.data + static_cast<long>(line) * src.y.stride + left;
    const std::uint8_t* cb = src.cb.data + static_cast<long>(line / 2) * src.cb.stride + left / 2;
    const std::uint8_t* cr = src.cr.data + static_cast<long>(line / 2) * src.cr.stride + left / 2;
    switch (format) {
      case kPixelYuyv: PackedLine<false>(y, cb, cr, width, out); break;
      case kPixelUyvy: PackedLine<true>(y, cb, cr, width, out); break;
      case kPixelBgr:
      case kPixelBgrBottomUp: RgbLine<3>(y, cb, cr, width, out); break;
      default: RgbLine<4>(y, cb, cr, width, out); break;
    }
  }
}

}  // namespace dvr::usb
