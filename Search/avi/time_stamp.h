#pragma once
// The export's time stamp: the frame's date and time drawn in red digits of
// 8 x 16 pixels into a 32-bit picture, upright, along its bottom edge.
#include <array>
#include <cstdint>

#include "base/systemtime.h"
#include "codec/velmar_codec.h"

namespace dvr::avi {

inline constexpr int kGlyphWidth = 8, kGlyphHeight = 16;
inline constexpr int kGlyphBar = 10, kGlyphColon = 11;

// Row masks of the 12 glyphs (0-9, a low bar, a colon), top row first, the
// most significant bit the leftmost pixel.
const std::array<std::array<uint8_t, kGlyphHeight>, 12>& GlyphRows();

// A 32-bit B G R X picture of width x height; `bottom_up` when its first row
// in memory is the bottom row of the picture.
struct Picture32 {
  uint8_t* pixels;
  int width, height;
  bool bottomUp;
};

// Draws glyph `g` with its left edge at column x, its top row 16 rows above
// the picture's bottom row. Only lit pixels are written (pure red); columns
// and rows outside the picture are left out.
void DrawGlyph(const Picture32& p, int g, int x);
// "YYYY_MM_DD HH:MM:SS" from column 200 (width 352) or 550 (any other width).
void DrawTimeStamp(const Picture32& p, const SYSTEMTIME& t);
// The same stamp drawn into a planar 4:2:0 picture of width x height (rows
// top-down): lit pixels take pure red's luma as the 32-bit stamp gives it
// after conversion, and each 2 x 2 block's chroma moves toward red by its
// share of lit pixels, as the block mean of the converted 32-bit picture does.
void DrawTimeStamp(const Yuv420Picture& p, int width, int height, const SYSTEMTIME& t);
// The first column of the stamp for a picture width.
constexpr int StampColumn(int width) { return width == 352 ? 200 : 550; }

}  // namespace dvr::avi
