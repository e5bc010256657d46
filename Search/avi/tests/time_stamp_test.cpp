// The time stamp in the picture's memory: upright near the bottom edge for
// either row order, lit pixels only, in the columns the width gives.
#include "time_stamp.h"

#include <gtest/gtest.h>

#include <vector>

namespace dvr::avi {
namespace {

struct Box {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;  // picture rows, 0 = top
};

// The lit (pure red) pixels' extent, in picture rows counted from the top.
Box RedExtent(const std::vector<uint8_t>& px, int w, int h, bool bottom_up) {
  Box b;
  for (int mem = 0; mem < h; ++mem)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = px.data() + (size_t(mem) * size_t(w) + size_t(x)) * 4;
      if (p[0] != 0 || p[1] != 0 || p[2] != 255) continue;
      const int row = bottom_up ? h - 1 - mem : mem;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, row);
      b.bottom = std::max(b.bottom, row);
    }
  return b;
}

TEST(TimeStamp, LiesAlongTheBottomEdgeInTheWidthsColumns) {
  SYSTEMTIME t{};
  t.wYear = 2008;  // the digits 0 and 8 light the leftmost glyph column
  t.wMonth = 12;
  t.wDay = 31;
  t.wHour = 23;
  t.wMinute = 59;
  t.wSecond = 58;
  struct Case {
    int w, h;
    bool bottomUp;
    int left;
  } cases[] = {{352, 240, true, 200}, {352, 240, false, 200}, {704, 480, true, 550}, {720, 576, false, 550}};
  for (const Case& c : cases) {
    std::vector<uint8_t> px(size_t(c.w) * size_t(c.h) * 4, 0x40);
    DrawTimeStamp({px.data(), c.w, c.h, c.bottomUp}, t);
    const Box b = RedExtent(px, c.w, c.h, c.bottomUp);
    EXPECT_EQ(b.left, c.left) << c.w;
    EXPECT_LE(b.right, c.left + 151) << c.w;
    EXPECT_GE(b.right, c.left + 144) << c.w;
    // Glyph rows 0-15 on memory rows 16-1 of a bottom-up picture: rows h-17 to h-2 from the top.
    EXPECT_GE(b.top, c.h - 17) << c.w;
    EXPECT_LE(b.bottom, c.h - 2) << c.w;
  }
}

TEST(TimeStamp, GlyphsAreUprightAndOnlyLitPixelsChange) {
  const int w = 16, h = 20;
  for (bool bottom_up : {true, false}) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 0x40);
    DrawGlyph({px.data(), w, h, bottom_up}, 10, 0);  // the low bar: glyph rows 13 and 14 only
    const Box b = RedExtent(px, w, h, bottom_up);
    // Glyph row r lies on picture row h - 17 + r.
    EXPECT_EQ(b.top, h - 17 + 13) << bottom_up;
    EXPECT_EQ(b.bottom, h - 17 + 14) << bottom_up;
    EXPECT_EQ(b.left, 1);  // 0x38 on row 13, 0x7C on row 14
    EXPECT_EQ(b.right, 5);
    size_t changed = 0;
    for (size_t i = 0; i < px.size(); i += 4) changed += px[i + 2] != 0x40;
    EXPECT_EQ(changed, 3u + 5u);
  }
  // Outside the picture nothing is written.
  std::vector<uint8_t> small(4 * 4 * 4, 0x40);
  DrawGlyph({small.data(), 4, 4, true}, 8, 2);
  DrawGlyph({small.data(), 4, 4, false}, 8, -20);
}

}  // namespace
}  // namespace dvr::avi
