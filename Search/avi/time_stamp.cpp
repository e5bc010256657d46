/*
 * Draws a frame's date and time in red, either into a 32-bit picture or straight into a planar
 * 4:2:0 one. Both paths share one list of digits and columns and one table of masks, so the stamp
 * covers the same pixels in each. The 32-bit path writes glyph by glyph. The planar path first
 * gathers the lit pixels in a map, because one chroma sample covers four pixels and must be
 * blended once, by their joint count.
 */
#include "time_stamp.h"

#include <algorithm>

namespace dvr::avi {

const std::array<std::array<uint8_t, kGlyphHeight>, 12>& GlyphRows() {
  static constexpr std::array<std::array<uint8_t, kGlyphHeight>, 12> kRows{{
      {0x7C, 0xBA, 0xC6, 0xC6, 0xC6, 0xC6, 0x82, 0x00, 0x82, 0xC6, 0xC6, 0xC6, 0xC6, 0xBA, 0x7C, 0x00},
      {0x00, 0x02, 0x06, 0x06, 0x06, 0x06, 0x02, 0x00, 0x02, 0x06, 0x06, 0x06, 0x06, 0x02, 0x00, 0x00},
      {0x7C, 0x3A, 0x06, 0x06, 0x06, 0x06, 0x3A, 0x7C, 0x80, 0xC0, 0xC0, 0xC0, 0xC0, 0xB8, 0x7C, 0x00},
      {0x7C, 0x3A, 0x06, 0x06, 0x06, 0x06, 0x3A, 0x7C, 0x02, 0x06, 0x06, 0x06, 0x02, 0x3A, 0x7C, 0x00},
      {0x00, 0x82, 0xC6, 0xC6, 0xC6, 0xC6, 0xBA, 0x7C, 0x02, 0x06, 0x06, 0x06, 0x06, 0x02, 0x00, 0x00},
      {0x7C, 0xB8, 0xC0, 0xC0, 0xC0, 0xC0, 0xB8, 0x7C, 0x02, 0x06, 0x06, 0x06, 0x06, 0x3A, 0x7C, 0x00},
      {0x7C, 0xB8, 0xC0, 0xC0, 0xC0, 0xC0, 0xB8, 0x7C, 0x82, 0xC6, 0xC6, 0xC6, 0xC6, 0xBA, 0x7C, 0x00},
      {0x7C, 0xBA, 0xC6, 0xC6, 0xC6, 0xC6, 0x82, 0x00, 0x02, 0x06, 0x06, 0x06, 0x06, 0x02, 0x00, 0x00},
      {0x7C, 0xBA, 0xC6, 0xC6, 0xC6, 0xC6, 0xBA, 0x7C, 0x82, 0xC6, 0xC6, 0xC6, 0xC6, 0xBA, 0x7C, 0x00},
      {0x7C, 0xBA, 0xC6, 0xC6, 0xC6, 0xC6, 0xBA, 0x7C, 0x02, 0x06, 0x06, 0x06, 0x06, 0x3A, 0x7C, 0x00},
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38, 0x7C, 0x00},
      {0x00, 0x00, 0x10, 0x38, 0x38, 0x10, 0x00, 0x00, 0x00, 0x10, 0x38, 0x38, 0x10, 0x00, 0x00, 0x00},
  }};
  return kRows;
}

void DrawGlyph(const Picture32& p, int g, int x) {
  // Bad glyph numbers and empty pictures draw nothing; the range test also guards the table index
  // below.
  if (g < 0 || g >= 12 || !p.pixels || p.width <= 0 || p.height <= 0) return;
  const auto& rows = GlyphRows()[static_cast<size_t>(g)];
  for (int r = 0; r < kGlyphHeight; ++r) {
    // Glyph row r lies 16 - r rows above the bottom row: on memory row
    // 16 - r of a bottom-up picture, or counted from the end of a top-down one.
    const int up = kGlyphHeight - r;
    const int mem_row = p.bottomUp ? up : p.height - 1 - up;
    // In a top-down picture of height 288 the glyph fills rows 271 to 286, and row 287 stays
    // untouched. A picture of fewer than 17 rows loses the glyph's upper rows here.
    if (mem_row < 0 || mem_row >= p.height) continue;
    uint8_t* line = p.pixels + size_t(mem_row) * size_t(p.width) * 4;
    for (int c = 0; c < kGlyphWidth; ++c) {
      // Bit 7 is column 0, so 0x7C lights columns 1 to 5.
      if (!(rows[static_cast<size_t>(r)] & (0x80 >> c))) continue;
      const int col = x + c;
      if (col < 0 || col >= p.width) continue;
      uint8_t* px = line + size_t(col) * 4;
      px[0] = 0;    // blue
      px[1] = 0;    // green
      px[2] = 255;  // red
    }
  }
}

namespace {

struct PlacedGlyph {
  int glyph, x;
};

// "YYYY_MM_DD HH:MM:SS" from column x0.
std::array<PlacedGlyph, 18> StampGlyphs(const SYSTEMTIME& t, int x0) {
  // The remainders keep one decimal digit per place: 2024 gives 2, 0, 2, 4. The space has no
  // glyph, so the hour starts at x0 + 88 and the eight columns from x0 + 80 stay unpainted.
  return {{{t.wYear / 1000 % 10, x0},
           {t.wYear % 1000 / 100, x0 + 8},
           {t.wYear % 100 / 10, x0 + 16},
           {t.wYear % 10, x0 + 24},
           {kGlyphBar, x0 + 32},
           {t.wMonth / 10 % 10, x0 + 40},
           {t.wMonth % 10, x0 + 48},
           {kGlyphBar, x0 + 56},
           {t.wDay / 10 % 10, x0 + 64},
           {t.wDay % 10, x0 + 72},
           {t.wHour / 10 % 10, x0 + 88},
           {t.wHour % 10, x0 + 96},
           {kGlyphColon, x0 + 104},
           {t.wMinute / 10 % 10, x0 + 112},
           {t.wMinute % 10, x0 + 120},
           {kGlyphColon, x0 + 128},
           {t.wSecond / 10 % 10, x0 + 136},
           {t.wSecond % 10, x0 + 144}}};
}

// Pure red (B G R = 0 0 255) in video-range BT.601, as the encoder's
// 32-bit converter gives it.
constexpr uint8_t kRedY = 82, kRedU = 90, kRedV = 240;
// Nineteen characters of 8 columns, the undrawn space included: the last digit starts at 144 and
// ends before 152.
constexpr int kStampWidth = 152;

}  // namespace

void DrawTimeStamp(const Picture32& p, const SYSTEMTIME& t) {
  for (const PlacedGlyph& g : StampGlyphs(t, StampColumn(p.width))) DrawGlyph(p, g.glyph, g.x);
}

void DrawTimeStamp(const Yuv420Picture& p, int width, int height, const SYSTEMTIME& t) {
  if (!p.y || !p.u || !p.v || width <= 0 || height <= 0) return;
  // The lit pixels of the band of whole 2 x 2 blocks that holds the stamp:
  // the bottom 18 rows, from the even column at or before the stamp's first.
  const int x0 = StampColumn(width);
  const int left = x0 & ~1, right = std::min(width, x0 + kStampWidth);
  // True when the picture ends at or before the stamp's first column.
  if (left >= right) return;
  // The even top row keeps the band in step with the chroma rows. Height 288 gives top 270 and 18
  // rows; an odd height such as 287 gives 268 and 19 rows, the most the map has to hold.
  const int top = std::max(0, (height - kGlyphHeight - 2) & ~1);
  const int bandW = right - left, bandH = height - top;
  std::array<uint8_t, (kStampWidth + 1) * (kGlyphHeight + 3)> lit{};
  for (const PlacedGlyph& g : StampGlyphs(t, x0)) {
    const auto& rows = GlyphRows()[static_cast<size_t>(g.glyph)];
    for (int r = 0; r < kGlyphHeight; ++r) {
      const int row = height - 1 - (kGlyphHeight - r) - top;  // as DrawGlyph places it
      if (row < 0 || row >= bandH) continue;
      for (int c = 0; c < kGlyphWidth; ++c) {
        const int col = g.x + c - left;
        if ((rows[static_cast<size_t>(r)] & (0x80 >> c)) && col >= 0 && col < bandW)
          lit[size_t(row) * size_t(bandW) + size_t(col)] = 1;
      }
    }
  }
  for (int by = 0; by < bandH; by += 2)
    for (int bx = 0; bx < bandW; bx += 2) {
      int n = 0;
      for (int dy = 0; dy < 2 && by + dy < bandH; ++dy)
        for (int dx = 0; dx < 2 && bx + dx < bandW; ++dx) {
          if (!lit[size_t(by + dy) * size_t(bandW) + size_t(bx + dx)]) continue;
          ++n;
          p.y[ptrdiff_t(top + by + dy) * p.yStride + left + bx + dx] = kRedY;
        }
      // A block without lit pixels keeps its chroma. Otherwise red weighs n parts of 4, and the
      // added 2 rounds: one lit pixel over a chroma of 128 gives (90 + 384 + 2) / 4 = 119 for u
      // and 156 for v.
      if (n == 0) continue;
      uint8_t* u = p.u + ptrdiff_t((top + by) / 2) * p.uStride + (left + bx) / 2;
      uint8_t* v = p.v + ptrdiff_t((top + by) / 2) * p.vStride + (left + bx) / 2;
      *u = uint8_t((n * kRedU + (4 - n) * *u + 2) / 4);
      *v = uint8_t((n * kRedV + (4 - n) * *v + 2) / 4);
    }
}

}  // namespace dvr::avi
