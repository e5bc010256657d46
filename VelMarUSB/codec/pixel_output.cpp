#include "codec/pixel_output.h"

namespace dvr::usb {
namespace {

inline std::uint8_t Clip(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Y' = 75 (Y - 16) (Y below 16 taken as 16), then the three channels.
template <int Bytes>
void RgbLine(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width, std::uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const int l = y[x] > 16 ? 75 * (y[x] - 16) : 0;
    const int u = cb[x >> 1] - 128, v = cr[x >> 1] - 128;
    std::uint8_t* p = out + x * Bytes;
    p[0] = Clip((l + 129 * u) >> 6);
    p[1] = Clip((l - 25 * u - 52 * v) >> 6);
    p[2] = Clip((l + 102 * v) >> 6);
    if constexpr (Bytes == 4) p[3] = 0;
  }
}

void PackedLine(bool chromaFirst, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                std::uint8_t* out) {
  const int pairs = width / 2;
  if (chromaFirst) {
    for (int i = 0; i < pairs; ++i) {
      out[4 * i] = cb[i];
      out[4 * i + 1] = y[2 * i];
      out[4 * i + 2] = cr[i];
      out[4 * i + 3] = y[2 * i + 1];
    }
  } else {
    for (int i = 0; i < pairs; ++i) {
      out[4 * i] = y[2 * i];
      out[4 * i + 1] = cb[i];
      out[4 * i + 2] = y[2 * i + 1];
      out[4 * i + 3] = cr[i];
    }
  }
}

}  // namespace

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
  if (!WritesPixels(format)) return;
  for (int r = 0; r < rows; ++r, out += step) {
    const int line = top + r;
    const std::uint8_t* y = src.y.data + static_cast<long>(line) * src.y.stride + left;
    const std::uint8_t* cb = src.cb.data + static_cast<long>(line / 2) * src.cb.stride + left / 2;
    const std::uint8_t* cr = src.cr.data + static_cast<long>(line / 2) * src.cr.stride + left / 2;
    switch (format) {
      case kPixelYuyv: PackedLine(false, y, cb, cr, width, out); break;
      case kPixelUyvy: PackedLine(true, y, cb, cr, width, out); break;
      case kPixelBgr:
      case kPixelBgrBottomUp: RgbLine<3>(y, cb, cr, width, out); break;
      default: RgbLine<4>(y, cb, cr, width, out); break;
    }
  }
}

}  // namespace dvr::usb
