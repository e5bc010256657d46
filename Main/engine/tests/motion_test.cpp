/*
 * Tests luma sampling and motion scoring on synthetic data. SampleLuma reduces a UYVY picture to a
 * grid of luma samples, and DetectMotion compares two such grids and returns the alarm bits of the
 * zones that changed enough. The sampling tests use generated pictures, while the detection tests
 * fill the grids directly through Grids. PolygonContains is also checked on its own.
 */
#include "motion.h"

#include <gtest/gtest.h>

#include <vector>

namespace dvr::engine {
namespace {

// UYVY picture whose luma encodes its position: Y = (x / 8 + y) & 0xFF.
std::vector<uint8_t> PositionPicture(int width, int height) {
  // Luma sits at the odd byte of each two-byte pixel; chroma stays 0x80, so reading the wrong byte
  // gives 128 whatever the position.
  std::vector<uint8_t> p(size_t(width) * height * 2, 0x80);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p[(size_t(y) * width + x) * 2 + 1] = static_cast<uint8_t>((x / 8 + y) & 0xFF);
  return p;
}

TEST(MotionTest, SamplingStepsPerFormat) {
  struct Case {
    int format, width, height, xstep, ystep, rows;
  } cases[] = {{1, 704, 480, 8, 8, 60}, {1, 704, 576, 8, 8, 72}, {2, 704, 240, 8, 4, 60},
               {3, 352, 288, 4, 4, 72}, {0, 704, 480, 8, 8, 60}};
  for (const Case& c : cases) {
    const auto pic = PositionPicture(c.width, c.height);
    std::vector<uint8_t> s(kSampleBytes, 0xEE);
    SampleLuma(pic.data(), c.format, c.width, c.height, s.data());
    // For format 2, row 59 and column 87 map to x = 696, y = 236, so the expected luma is (87 +
    // 236) & 0xFF = 67.
    for (int r : {0, 1, c.rows - 1})
      for (int col : {0, 5, 87}) {
        const int x = col * c.xstep, y = r * c.ystep;
        EXPECT_EQ(s[r * kGridColumns + col], (x / 8 + y) & 0xFF) << "format " << c.format << " r " << r << " c " << col;
      }
    if (c.rows < 80) {
      EXPECT_EQ(s[c.rows * kGridColumns], 0xEE);  // nothing past the grid
    }
  }
}

TEST(MotionTest, SamplingASmallerPictureStaysInside) {
  // At 8-pixel steps, 64 x 32 pixels hold just 8 columns and 4 rows of samples, so the passed size
  // must bound the reads.
  std::vector<uint8_t> pic(64 * 32 * 2, 1);  // a picture smaller than the format says
  std::vector<uint8_t> s(kSampleBytes, 0);
  SampleLuma(pic.data(), 1, 64, 32, s.data());
  EXPECT_EQ(s[0], 1);
}

TEST(MotionTest, PolygonsFollowTheWindingRule) {
  const std::vector<GridPoint> square{{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  // The corner (10, 10) is inside but x = 20 is not, so polygons sharing a vertical edge do not
  // both claim its cells.
  EXPECT_TRUE(PolygonContains(square, 10, 10));
  EXPECT_TRUE(PolygonContains(square, 19, 19));
  EXPECT_FALSE(PolygonContains(square, 20, 15));  // right edge excluded
  EXPECT_FALSE(PolygonContains(square, 9, 15));
  // A five-pointed star drawn in one stroke: its centre is wound twice, so it
  // is inside by the winding rule (outside by even-odd).
  const std::vector<GridPoint> star{{40, 0}, {64, 72}, {2, 28}, {78, 28}, {16, 72}};
  EXPECT_TRUE(PolygonContains(star, 40, 40));
  EXPECT_TRUE(PolygonContains(star, 40, 10));   // a point of the star
  EXPECT_FALSE(PolygonContains(star, 5, 70));   // outside
  EXPECT_FALSE(PolygonContains({{0, 0}, {5, 5}}, 1, 1));  // not a polygon
}

// Both sample grids start at 100, so nothing differs until Change edits newer. The two maps
// persist between Detect calls; a test that needs empty maps needs a new Grids.
struct Grids {
  std::vector<uint8_t> older = std::vector<uint8_t>(kSampleBytes, 100);
  std::vector<uint8_t> newer = std::vector<uint8_t>(kSampleBytes, 100);
  std::vector<uint8_t> change = std::vector<uint8_t>(kSampleBytes, 0);
  std::vector<uint8_t> previous = std::vector<uint8_t>(kSampleBytes, 0);
  void Change(int x, int y, int w, int h, uint8_t to) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) newer[j * kGridColumns + i] = to;
  }
  int Detect(const MotionZones& z, int level) {
    return DetectMotion(newer.data(), older.data(), 60, z, level, change.data(), previous.data());
  }
};

TEST(MotionTest, RectangleScoresAgainstLevel) {
  MotionZones z;
  z.rectCount = 2;
  z.rects[0] = {0, 0, 10, 10};
  z.rectClass[0] = 1;
  z.rects[1] = {50, 30, 60, 40};
  z.rectClass[1] = 2;
  // The labels count 3 points per strongly changed cell. At level 100, 32 cells give 96 and stay
  // quiet, while 34 give 102 and raise the alarm.
  struct Case {
    const char* what;
    int cells;     // changed cells inside rectangle 0
    uint8_t to;    // new luma
    int level;
    int expect;
  } cases[] = {
      {"no change", 0, 100, 10, 0},
      {"small luma change (d = 2)", 9, 116, 10, 0},
      {"3 cells reach level 10 (9 >= 8)", 3, 200, 10, kAlarm1},
      {"2 cells miss level 10 (6 < 8)", 2, 200, 10, 0},
      {"level 0 never", 50, 200, 0, 0},
      {"level 1 never", 50, 200, 1, 0},
      {"level 100 needs 33 cells", 32, 200, 100, 0},
      {"level 100 with 34 cells", 34, 200, 100, kAlarm1},
  };
  for (const Case& c : cases) {
    Grids g;
    for (int i = 0; i < c.cells; ++i) g.newer[(i / 10) * kGridColumns + i % 10] = c.to;
    EXPECT_EQ(g.Detect(z, c.level), c.expect) << c.what;
  }
}

TEST(MotionTest, ClassesDecideTheAlarm) {
  MotionZones z;
  z.rectCount = 3;
  z.rects[0] = {0, 0, 10, 10};
  z.rectClass[0] = 0;  // scores, raises nothing
  z.rects[1] = {20, 0, 30, 10};
  // Classes run opposite to the rectangle order, so taking the alarm bit from the index instead of
  // the class would fail.
  z.rectClass[1] = 2;
  z.rects[2] = {40, 0, 50, 10};
  z.rectClass[2] = 1;
  Grids a;
  a.Change(0, 0, 5, 5, 0);
  EXPECT_EQ(a.Detect(z, 10), 0);
  Grids b;
  b.Change(20, 0, 5, 5, 0);
  EXPECT_EQ(b.Detect(z, 10), kAlarm2);
  Grids c;
  c.Change(20, 0, 5, 5, 0);
  c.Change(40, 0, 5, 5, 0);
  EXPECT_EQ(c.Detect(z, 10), kAlarm1 | kAlarm2);
  z.rectCount = 1;  // only the first rectangle counts
  EXPECT_EQ(c.Detect(z, 10), 0);
}

TEST(MotionTest, PolygonZonesAddToRectangles) {
  MotionZones z;
  z.rectCount = 1;
  z.rects[0] = {0, 0, 5, 5};
  z.rectClass[0] = 1;
  MotionZones::Polygon tri;
  tri.cls = 2;
  tri.points = {{60, 20}, {80, 50}, {40, 50}};
  z.polygons.push_back(tri);
  MotionZones::Polygon unused;
  unused.cls = 0;
  unused.points = {{0, 0}, {87, 0}, {87, 59}, {0, 59}};
  z.polygons.push_back(unused);
  Grids g;
  g.Change(58, 40, 4, 4, 0);  // inside the triangle only
  EXPECT_EQ(g.Detect(z, 10), kAlarm2);
  Grids outside;
  // At row 24 the triangle's left edge is still near x = 57, well right of the changed columns 40
  // to 43.
  outside.Change(40, 21, 4, 4, 0);  // inside the bounding box, outside the triangle
  EXPECT_EQ(outside.Detect(z, 10), 0);
}

TEST(MotionTest, ChangeMapSkipsCellsChangedLastTime) {
  MotionZones z;
  Grids g;
  g.Change(0, 0, 2, 1, 0);
  g.Detect(z, 10);
  EXPECT_EQ(g.change[0], 1);
  EXPECT_EQ(g.previous[0], 1);
  // The samples still differ, but previous now holds the cell, so the change map drops it. No zone
  // is set up for this.
  g.Detect(z, 10);
  EXPECT_EQ(g.change[0], 0);  // set last time
}

}  // namespace
}  // namespace dvr::engine
