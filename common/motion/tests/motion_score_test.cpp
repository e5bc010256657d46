#include "motion/motion_score.h"

#include <gtest/gtest.h>

#include <vector>

namespace dvr::motion {
namespace {

TEST(MotionScoreTest, EvenOddAndWindingDifferOnlyWhereLoopsOverlap) {
  // A square, then a pentagram whose centre lies inside two loops.
  const std::vector<GridPoint> square = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  const std::vector<GridPoint> star = {{40, 10}, {58, 64}, {12, 30}, {68, 30}, {22, 64}};
  struct Case {
    const std::vector<GridPoint>* polygon;
    int x, y;
    bool winding, even_odd;
  } cases[] = {
      {&square, 10, 10, true, true},  {&square, 19, 19, true, true}, {&square, 20, 15, false, false},
      {&square, 9, 15, false, false}, {&star, 40, 40, true, false},  {&star, 40, 15, true, true},
      {&star, 5, 70, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolygonContains(*c.polygon, c.x, c.y), c.winding) << c.x << "," << c.y;
    EXPECT_EQ(PolygonContainsEvenOdd(*c.polygon, c.x, c.y), c.even_odd) << c.x << "," << c.y;
  }
  EXPECT_FALSE(PolygonContainsEvenOdd({{0, 0}, {5, 5}}, 1, 1));
}

TEST(MotionScoreTest, RulesChooseTheTestAndTheMarkedCells) {
  std::vector<uint8_t> older(kSampleBytes, 100), newer(kSampleBytes, 100);
  std::vector<uint8_t> change(kSampleBytes), previous(kSampleBytes);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < kGridColumns; ++x) newer[y * kGridColumns + x] = 200;  // every cell changed
  MotionZones z;
  z.polygons.push_back({2, {{40, 10}, {58, 64}, {12, 30}, {68, 30}, {22, 64}}});
  z.rectCount = 1;
  z.rects[0] = {0, 0, 2, 2};
  z.rectClass[0] = 1;

  MotionRules setup{PolygonContainsEvenOdd, true};
  // Level 1000 fires nothing; only the marks are looked at.
  DetectMotion(newer.data(), older.data(), 60, z, 1000, change.data(), previous.data(), setup);
  EXPECT_EQ(change[0], 1);                     // in the rectangle
  EXPECT_EQ(change[40 * kGridColumns + 40], 0);  // the star's centre: outside by even-odd
  EXPECT_EQ(change[15 * kGridColumns + 40], 1);  // a point of the star
  EXPECT_EQ(change[50 * kGridColumns + 80], 0);  // in no zone
  // The same cells again: marked before, so not now.
  DetectMotion(newer.data(), older.data(), 60, z, 1000, change.data(), previous.data(), setup);
  EXPECT_EQ(change[0], 0);
  EXPECT_EQ(change[15 * kGridColumns + 40], 0);

  std::fill(previous.begin(), previous.end(), 0);
  DetectMotion(newer.data(), older.data(), 60, z, 1000, change.data(), previous.data());
  EXPECT_EQ(change[40 * kGridColumns + 40], 1);  // recorder: every changed cell
  EXPECT_EQ(change[50 * kGridColumns + 80], 1);
}

}  // namespace
}  // namespace dvr::motion
