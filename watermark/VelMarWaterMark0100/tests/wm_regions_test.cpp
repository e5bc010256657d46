// Grouping failing pixels into regions, against the plain recursive walk.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "VelMarWaterMark0100/wm_api.h"
#include "VelMarWaterMark0100/wm_cluster.h"
#include "VelMarWaterMark0100/wm_image.h"
#include "wm_oracle.h"
#include "wm_test_images.h"

namespace {

using namespace dvr::wm;

// Takes the width from the first row, so there must be at least one row, and all of them equally
// long.
CMarkGrid GridOf(const std::vector<std::string>& rows) {
  CMarkGrid grid;
  grid.Reset(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) grid.Set(c, r, rows[r][c] == '#');
  return grid;
}

size_t Count(const CMarkGrid& g) {
  size_t n = 0;
  for (int r = 0; r < g.height(); ++r)
    for (int c = 0; c < g.width(); ++c) n += g.Get(c, r) != 0;
  return n;
}

// The library's grouping equals the reference's, and every rectangle holds
// the pixel its region started from strictly inside.
void ExpectLikeOracle(const CMarkGrid& grid, const std::string& name) {
  const WmClusters got = ClusterGrid(grid, Count(grid), nullptr);
  const WmClusters want = wmtest::OracleCluster(grid);
  // A size mismatch must stop here, since the loop indexes both results by the reference's length.
  // It leaves only this helper: the calling test goes on to its next grid.
  ASSERT_EQ(got.sets.size(), want.sets.size()) << name;
  for (size_t i = 0; i < want.sets.size(); ++i) {
    EXPECT_EQ(got.sets[i], want.sets[i]) << name << " region " << i;
    EXPECT_EQ(got.regions[i], want.regions[i]) << name << " region " << i;
  }
}

struct Golden {
  const char* name;
  std::vector<std::string> rows;
  std::vector<WmRect> regions;
};

// Each rectangle is the shape grown by 1 on every side, not clipped to the grid: the first of "two
// blobs" fills columns and rows 0 to 1, which gives -1 to 2 both ways.
const Golden kGolden[] = {
    {"one pixel", {".....", "..#..", "....."}, {{1, 0, 3, 2}}},
    {"pair", {".....", "..##.", "....."}, {{1, 0, 4, 2}}},
    {"L",
     {"......", ".#....", ".#....", ".#....", ".####.", "......"},
     {{0, 0, 5, 5}}},
    {"two blobs",
     {"##......", "##......", "......##", "......##", "........"},
     {{-1, -1, 2, 2}, {5, 1, 8, 4}}},
    {"ring",
     {"........", ".######.", ".#....#.", ".#....#.", ".######.", "........"},
     {{0, 0, 7, 5}}},
};

TEST(Regions, GoldenShapes) {
  for (const Golden& g : kGolden) {
    const CMarkGrid grid = GridOf(g.rows);
    ExpectLikeOracle(grid, g.name);
    // Written-out rectangles also catch a mistake that the library and the reference share.
    EXPECT_EQ(ClusterGrid(grid, Count(grid), nullptr).regions, g.regions) << g.name;
  }
}

TEST(Regions, RandomGridsMatchTheReference) {
  // The fixed seed repeats the same grids on each run, so a failing round can be reproduced by its
  // number.
  std::mt19937 rng(1234);
  for (int round = 0; round < 400; ++round) {
    const int w = 1 + rng() % 24, h = 1 + rng() % 16;
    const int density = 5 + rng() % 80;
    CMarkGrid grid;
    grid.Reset(w, h);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) grid.Set(c, r, int(rng() % 100) < density);
    ExpectLikeOracle(grid, "round " + std::to_string(round));
  }
}

// A 101st region is not made; its pixels are still counted and painted.
TEST(Regions, NoRegionPastTheHundredth) {
  CMarkGrid grid;
  grid.Reset(60, 12);
  // Dots stand 3 columns and 2 rows apart, so none lies in another's frame, which reaches 1 pixel
  // out. Dot 99 falls at (19 * 3, 4 * 2) = (57, 8) and takes the last region; dots 100 to 109, on
  // row 10, get none.
  for (int i = 0; i < 110; ++i) grid.Set((i % 20) * 3, (i / 20) * 2, 1);
  const WmClusters got = ClusterGrid(grid, 110, nullptr);
  EXPECT_EQ(got.regions.size(), 100u);
  EXPECT_EQ(got.regions.back(), (WmRect{56, 7, 58, 9}));  // the 100th: (57, 8)
  ExpectLikeOracle(grid, "110 dots");
}

// The whole chain on pictures: random edits, then the check's rectangles
// against the reference run on the check's own grid.
TEST(Regions, ChecksOfEditedPicturesMatchTheReference) {
  std::mt19937 rng(99);
  const wmtest::Bytes marked = wmtest::Marked(wmtest::Scene(64, 48));
  for (int round = 0; round < 40; ++round) {
    wmtest::Bytes edited = marked;
    const int blobs = 1 + rng() % 4;
    for (int b = 0; b < blobs; ++b) {
      const int x0 = rng() % 60, y0 = rng() % 44, bw = 1 + rng() % 12, bh = 1 + rng() % 10;
      // Blobs start inside the picture, at most at (59, 43), and are cut off at its edges. About a
      // third of the pixels are skipped for ragged shapes; the others get one channel's low bit,
      // which carries the mark, flipped.
      for (int y = y0; y < std::min(48, y0 + bh); ++y)
        for (int x = x0; x < std::min(64, x0 + bw); ++x)
          if (rng() % 3) edited[wmtest::PixelOffset(edited, x, y) + rng() % 3] ^= 1;
    }
    CWaterMarkImage image;
    ASSERT_TRUE(image.Load(edited));
    image.ScanPixels();
    ExpectLikeOracle(image.grid(), "picture " + std::to_string(round));
    CWaterMarkRegion region;
    wmtest::Bytes out(edited.size() - 54);
    ASSERT_EQ(WM_CheckingWaterMark(out.data(), out.size(), edited.data(), edited.size(), &region), 1);
    // Ties the public call's rectangles to the grid compared with the reference above.
    EXPECT_EQ(region.rects(), ClusterGrid(image.grid(), image.marked().size(), nullptr).regions);
  }
}

}  // namespace
