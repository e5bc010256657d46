// Marked pictures as ImageMagick reads and edits them, and a picture changed
// everywhere.
#include <gtest/gtest.h>

#include <filesystem>

#include "VelMarWaterMark0100/wm_api.h"
#include "testing/tool_output.h"
#include "wm_test_images.h"

namespace {

namespace fs = std::filesystem;
using dvr::testing::HaveTool;
using dvr::testing::ToolOutput;
using dvr::wm::WmRect;
using wmtest::Bytes;

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

int Check(const fs::path& file, CWaterMarkRegion* region) {
  const Bytes bytes = wmtest::ReadFile(file);
  Bytes out(bytes.size());
  return WM_CheckingWaterMark(out.data(), out.size(), bytes.data(), bytes.size(), region);
}

class ImageMagick : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("identify") || !HaveTool("convert") || !HaveTool("compare"))
      GTEST_SKIP() << "ImageMagick not installed";
    original = dir.path / "original.bmp";
    marked = dir.path / "marked.bmp";
    wmtest::WriteFile(original, wmtest::Scene(704, 576));
    wmtest::WriteFile(marked, wmtest::Marked(wmtest::ReadFile(original)));
  }
  wmtest::TempFolder dir;
  fs::path original, marked;
};

TEST_F(ImageMagick, ReadsTheMarkedFileAsTheSamePicture) {
  EXPECT_EQ(ToolOutput("identify -format '%m %w %h %z %[channels]' " + Q(marked)), "BMP3 704 576 8 srgb");
  int status = -1;
  // compare prints the count on its error output and exits 0 when alike.
  const std::string ae = ToolOutput("compare -metric AE -fuzz 0.5% " + Q(original) + " " + Q(marked) + " null: 2>&1", &status);
  EXPECT_EQ(ae, "0");
  EXPECT_EQ(status, 0);
}

TEST_F(ImageMagick, FramesAnEditAndPassesAnUneditedRoundTrip) {
  const fs::path edited = dir.path / "edited.bmp";
  ToolOutput("convert " + Q(marked) + " -fill red -draw 'rectangle 100,100 150,150' BMP3:" + Q(edited));
  CWaterMarkRegion region;
  ASSERT_EQ(Check(edited, &region), 1);
  ASSERT_FALSE(region.empty());
  // Every edited pixel lies in a rectangle (right and bottom just outside).
  for (int y = 100; y <= 150; ++y)
    for (int x = 100; x <= 150; ++x) {
      bool covered = false;
      for (const WmRect& r : region.rects()) covered |= r.left <= x && x < r.right && r.top <= y && y < r.bottom;
      ASSERT_TRUE(covered) << x << "," << y;
    }
  // ... and no rectangle reaches more than 2 pixels past the edit.
  for (const WmRect& r : region.rects()) {
    EXPECT_GE(r.left, 98);
    EXPECT_GE(r.top, 98);
    EXPECT_LE(r.right, 152);
    EXPECT_LE(r.bottom, 152);
  }

  const fs::path round = dir.path / "round.bmp";
  ToolOutput("convert " + Q(marked) + " BMP3:" + Q(round));
  CWaterMarkRegion none;
  EXPECT_EQ(Check(round, &none), 0);
  EXPECT_TRUE(none.empty());
}

// A marked picture of 350 pixels a row (padded rows) saved again by
// ImageMagick, which writes the rows' padding as zeros, is the same picture:
// not tampered. One pixel changed on the way is found, inside its frame.
TEST_F(ImageMagick, APaddedPictureSavedAgainPassesAndAnEditIsFound) {
  const fs::path padded = dir.path / "padded.bmp", round = dir.path / "round.bmp", dot = dir.path / "dot.bmp";
  Bytes marked = wmtest::Marked(wmtest::Scene(350, 120));
  for (int y = 0; y < 120; ++y) marked[wmtest::PixelOffset(marked, 349, y) + 3] = 0xA5;  // padding, not zero
  wmtest::WriteFile(padded, marked);
  ToolOutput("convert " + Q(padded) + " BMP3:" + Q(round));
  ASSERT_NE(wmtest::ReadFile(round), marked) << "the padding was written again";
  CWaterMarkRegion none;
  EXPECT_EQ(Check(round, &none), 0);
  EXPECT_TRUE(none.empty());
  ToolOutput("convert " + Q(padded) + " -fill '#102030' -draw 'point 200,60' BMP3:" + Q(dot));
  CWaterMarkRegion region;
  ASSERT_EQ(Check(dot, &region), 1);
  ASSERT_EQ(region.rects().size(), 1u);
  const WmRect r = region.rects().front();
  EXPECT_TRUE(r.left < 200 && 200 < r.right && r.top < 60 && 60 < r.bottom)
      << r.left << "," << r.top << "," << r.right << "," << r.bottom;
}

// Every pixel fails: one region as large as the picture, no deep recursion.
TEST(FullyTampered, ChecksWithoutCrashing) {
  Bytes file = wmtest::Marked(wmtest::Scene(704, 576));
  for (size_t i = 54; i < file.size(); i += 3) file[i] ^= 1;
  Bytes out(file.size() - 54);
  CWaterMarkRegion region;
  ASSERT_EQ(WM_CheckingWaterMark(out.data(), out.size(), file.data(), file.size(), &region), 1);
  EXPECT_EQ(out, Bytes(out.size(), 255));
  ASSERT_FALSE(region.empty());
  EXPECT_EQ(region.rects().front(), (WmRect{-1, -1, 704, 576}));
}

}  // namespace
