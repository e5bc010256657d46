#pragma once
// Decoded pictures in the caller's pixel format, from planar 4:2:0.
#include <cstdint>

namespace dvr::usb {

enum PixelFormat : int {
  kPixelYuyv = 1,           // Y0 Cb Y1 Cr
  kPixelUyvy = 2,           // Cb Y0 Cr Y1
  kPixelBgr = 3,            // blue, green, red
  kPixelBgr0 = 4,           // blue, green, red, 0
  kPixelBgrBottomUp = 19,   // as 3, rows bottom-up
  kPixelBgr0BottomUp = 20,  // as 4, rows bottom-up
};

// Bytes per 16 pixels of a format (32 for the 4:2:2 formats and any format
// that writes nothing).
int BytesPer16Pixels(int format);
bool BottomUp(int format);
bool WritesPixels(int format);

// Planar 4:2:0 picture (or part of one).
struct Plane {
  std::uint8_t* data = nullptr;
  int stride = 0;
};
struct Picture420 {
  Plane y, cb, cr;
  int width = 0, height = 0;  // luma samples
};

// Writes `rows` lines (even) of `width` pixels (even) starting at luma line
// `top` and column `left` of `src` into `out`; each further line goes
// `step` bytes on (negative for bottom-up). Each chroma line serves two lines.
void WritePixels(int format, const Picture420& src, int left, int top, int width, int rows, std::uint8_t* out,
                 long step);

// One 16 x 16 macroblock at luma (left, top), the fast path of the 4:2:2
// formats.
void WriteMacroblockPixels(int format, const Picture420& src, int left, int top, std::uint8_t* out, long step);

}  // namespace dvr::usb
