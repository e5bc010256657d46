// Still pictures: the stamp and the mark in the still copy, the two saves as
// ImageMagick reads them, the watermark check of a marked still, saves that
// fail leaving no file, and where a print goes on the page.
#include "still_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "VelMarWaterMark0100/wm_api.h"
#include "bmp/bmp_file.h"
#include "testing/small_fs.h"
#include "testing/tool_output.h"
#include "testing/temp_folder.h"

namespace dvr::search {
namespace {

namespace fs = std::filesystem;
using dvr::testing::HaveTool;
using dvr::testing::ToolOutput;

// An upright 32-bit picture with a different colour in every pixel's region.
std::vector<uint8_t> Picture(int w, int h) {
  std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* d = &p[(size_t(y) * size_t(w) + size_t(x)) * 4];
      // Bytes are blue, green, red and an unused zero. Values wrap at 256: x = 40, y = 0 gives
      // blue 280 - 256 = 24.
      d[0] = uint8_t(x * 7 + y), d[1] = uint8_t(y * 3), d[2] = uint8_t(x ^ y), d[3] = 0;
    }
  return p;
}

// A file that cannot be opened gives an empty vector rather than an error.
std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

struct TempDir {
  fs::path path;
  TempDir() {
    path = dvr::testing::NewTempFolder("still_test");
  }
  ~TempDir() { fs::remove_all(path); }
};

// The picture as ImageMagick should see it: a 24-bit reference file.
fs::path WriteReference(const fs::path& path, const std::vector<uint8_t>& bgrx, int w, int h) {
  bmp::BmpImage image{w, h, {}};
  // Packs blue 1, green 2, red 3 into 0xFF030201, with the alpha byte full.
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
    image.pixels.push_back(0xFF000000u | uint32_t(bgrx[i * 4 + 2]) << 16 | uint32_t(bgrx[i * 4 + 1]) << 8 | bgrx[i * 4]);
  EXPECT_TRUE(bmp::WriteBmpFile(path, image));
  return path;
}

// Quotes a path as one word for the shell; a path that itself holds a single quote would break the
// command.
std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// Tuesday 14 July 2026, 09:05:38.120; the 2 is the day of the week, not the day.
const SYSTEMTIME kTime{2026, 7, 2, 14, 9, 5, 38, 120};

// Rows top-down: lit (non-black) columns of a still picture's top-down row `y`.
std::vector<int> LitColumns(const StillPicture& p, int y) {
  std::vector<int> lit;
  // BottomRow counts from the bottom, so top-down row 0 is BottomRow(height - 1).
  const uint8_t* row = p.BottomRow(p.height - 1 - y);
  for (int x = 0; x < p.width; ++x)
    if (row[x * 3] || row[x * 3 + 1] || row[x * 3 + 2]) lit.push_back(x);
  return lit;
}

StillPicture Black(int w, int h) {
  const std::vector<uint8_t> black(size_t(w) * size_t(h) * 4, 0);
  return MakeStillCopy(black.data(), w, h);
}

TEST(StillStamp, DateStartsAtItsColumnInTheBottomRowsAndIsRed) {
  for (auto [w, first] : {std::pair{704, 550}, std::pair{352, 200}}) {
    StillPicture working;
    ComposeStill(Black(w, 240), kTime, true, false, &working);
    // The limits start the wrong way round, so the first lit pixel sets all four; with no stamp at
    // all the checks below fail.
    int lowest = working.height, highest = -1, left = w, right = -1;
    for (int y = 0; y < working.height; ++y)
      for (int x : LitColumns(working, y)) {
        lowest = std::min(lowest, y), highest = std::max(highest, y);
        left = std::min(left, x), right = std::max(right, x);
        const uint8_t* px = working.BottomRow(working.height - 1 - y) + x * 3;
        EXPECT_EQ(px[0], 0);
        EXPECT_EQ(px[1], 0);
        EXPECT_EQ(px[2], 255);
      }
    EXPECT_EQ(left, first) << w;  // the year's 2 lights column 0 of its cell
    // The last digit's cell starts 144 columns after the first, so the stamp ends at 700 in the
    // wide picture and at 350 in the narrow one.
    EXPECT_EQ(right, first + 144 + 6) << w;  // the seconds' 8 ends at column 6
    // Glyph rows 0-14 land on bottom rows 16..2.
    EXPECT_EQ(highest, working.height - 1 - 2);
    // With a height of 240 the stamp covers top-down rows 223 to 237.
    EXPECT_EQ(lowest, working.height - 1 - 16);
    // Column 280 (between date and time) stays free.
    for (int y = 0; y < working.height; ++y)
      for (int x : LitColumns(working, y)) EXPECT_NE(x - first, 80);
  }
}

TEST(StillStamp, GlyphsFollowTheSegmentPictures) {
  const auto& g = StampGlyphs();
  auto count = [](const GlyphRows& rows) {
    int n = 0;
    for (uint8_t r : rows) n += __builtin_popcount(r);
    return n;
  };
  // Each segment lights 8 pixels (5 + 3 across, 6 + 4 down 10): 8 = all seven.
  EXPECT_EQ(count(g[1]), 20);
  EXPECT_EQ(count(g[8]), 3 * 8 + 4 * 10);
  EXPECT_EQ(count(g[3]), 3 * 8 + 2 * 10 - 1);
  EXPECT_EQ(count(g[10]), 8);
  EXPECT_EQ(count(g[11]), 16);
  // The blank last row and clear top bit agree with the stamp test, where glyph rows 0 to 14 are
  // lit and an 8 ends at column 6.
  for (const GlyphRows& rows : g) {
    EXPECT_EQ(rows[15], 0);
    for (uint8_t r : rows) EXPECT_EQ(r & 0x80, 0);
  }
}

TEST(StillStamp, MarkLandsMirroredTopRightAndGoesWithItsBox) {
  const StillPicture clean = Black(352, 240);
  StillPicture marked;
  ComposeStill(clean, kTime, false, true, &marked);
  const auto& m = CornerMark();
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      // Mark cell (0, 0) lands in the top right corner, column 351 here, and j runs to the left.
      // The value goes into blue alone.
      const uint8_t* px = marked.BottomRow(marked.height - 1 - i) + (marked.width - 1 - j) * 3;
      EXPECT_EQ(px[0], m[size_t(i)][size_t(j)]) << i << "," << j;
      EXPECT_EQ(px[1] | px[2], 0);
    }
  EXPECT_EQ(LitColumns(marked, 1), (std::vector<int>{352 - 9, 352 - 8}));  // blue 40 and 23, mirrored
  StillPicture plain;
  ComposeStill(clean, kTime, false, false, &plain);
  // Composing again from the untouched clean copy with both options off gives its exact bytes, so
  // a mark is removed without undoing any pixel.
  EXPECT_EQ(plain.bgr, clean.bgr);
}

TEST(StillSave, NameNeedsTheBitmapExtensionInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"/x/20260714_090538120.BMP", true}, {"/x/still1.bmp", true}, {"/x/a.Bmp", true}, {"/x/a", false},
      {"/x/a.BMP.txt", false}, {"/x/a.bm", false}, {"/x/a.bmpx", false}, {"/x/.bmp", false}, {"/x/a.png", false}};
  for (auto [name, ok] : cases) EXPECT_EQ(SaveNameAccepted(name), ok) << name;
}

class StillFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!HaveTool("identify") || !HaveTool("compare")) GTEST_SKIP() << "ImageMagick not installed";
  }
  // ImageMagick's count of differing pixels (colours only).
  static std::string Differing(const fs::path& a, const fs::path& b) {
    // compare prints its count to the error stream, hence 2>&1, and null: discards the difference
    // picture.
    return ToolOutput("compare -metric AE " + Q(a) + " " + Q(b) + " -alpha off null: 2>&1");
  }
  TempDir dir;
};

TEST_F(StillFiles, MainSaveIs32BitsWithTheShownColours) {
  for (auto [w, h] : {std::pair{704, 576}, std::pair{352, 240}}) {
    const auto pic = Picture(w, h);
    // Both sizes use the same name, so the smaller second picture also shows that the longer old
    // file is cut short.
    const fs::path file = dir.path / "main.BMP";
    ASSERT_TRUE(SaveMainPicture(file, pic.data(), w, h));
    const auto bytes = ReadAll(file);
    // Four bytes a pixel after 54 bytes of headers; byte 28 holds the low byte of the bits per
    // pixel.
    ASSERT_EQ(bytes.size(), size_t(w) * size_t(h) * 4 + 54);
    EXPECT_EQ(bytes[28], 32);
    EXPECT_EQ(ToolOutput("identify -format '%m %w %h' " + Q(file)), "BMP3 " + std::to_string(w) + " " + std::to_string(h));
    EXPECT_EQ(Differing(file, WriteReference(dir.path / "ref.bmp", pic, w, h)), "0");
  }
}

TEST_F(StillFiles, StillSaveIs24BitsPlainOrWatermarked) {
  const int w = 704, h = 480;
  const auto pic = Picture(w, h);
  const StillPicture clean = MakeStillCopy(pic.data(), w, h);
  const fs::path plain = dir.path / "plain.BMP", marked = dir.path / "marked.BMP";
  ASSERT_TRUE(SaveStillPicture(plain, clean, false));
  EXPECT_EQ(ToolOutput("identify -format '%m %w %h %[bit-depth]' " + Q(plain)), "BMP3 704 480 8");
  EXPECT_EQ(ReadAll(plain)[28], 24);
  EXPECT_EQ(Differing(plain, WriteReference(dir.path / "ref.bmp", pic, w, h)), "0");

  StillPicture stamped;
  ComposeStill(clean, kTime, true, true, &stamped);
  ASSERT_TRUE(SaveStillPicture(marked, stamped, true));
  auto bytes = ReadAll(marked);
  // A row of 704 * 3 = 2112 bytes is a multiple of four, so no row padding enters the sum.
  ASSERT_EQ(bytes.size(), size_t(w) * size_t(h) * 3 + 54);
  EXPECT_EQ(ToolOutput("identify -format '%m %w %h' " + Q(marked)), "BMP3 704 480");
  // The library finds no failing pixel in the marked still, and finds the
  // change when one pixel is touched afterwards.
  std::vector<uint8_t> out(bytes.size());
  EXPECT_EQ(WM_CheckingWaterMark(out.data(), out.size(), bytes.data(), bytes.size(), nullptr), 0);
  // Byte 3000 of the pixel data is the blue of pixel 1000, column 296 in the second stored row.
  // Flipping its lowest bit must already count as one failing pixel.
  bytes[54 + 3000] ^= 0x01;
  EXPECT_EQ(WM_CheckingWaterMark(out.data(), out.size(), bytes.data(), bytes.size(), nullptr), 1);
}

TEST(StillSaveFaults, WatermarkRefusalOrWriteFailureLeavesNoFile) {
  TempDir dir;
  // A picture wider than any bitmap the library takes.
  StillPicture wide = Black(16385, 1);
  const fs::path file = dir.path / "wide.BMP";
  const Status s = SaveStillPicture(file, wide, true);
  EXPECT_FALSE(s);
  EXPECT_EQ(s.message(), kWatermarkError);
  EXPECT_FALSE(fs::exists(file));
  // An empty folder also rules out a leftover under some other name.
  EXPECT_TRUE(fs::is_empty(dir.path));

  const fs::path small = dir.path / "small";
  fs::create_directory(small);
  // 64 KiB is too small for either save, which need about 330 and 247 KiB of pixels. Declared
  // after dir, the disk is torn down before the folder is deleted.
  dvr::testing::SmallFileSystem disk(small, 64u << 10);
  if (!disk.ok()) GTEST_SKIP() << disk.why();
  const auto pic = Picture(352, 240);
  const Status main = SaveMainPicture(small / "a.BMP", pic.data(), 352, 240);
  EXPECT_EQ(main.message(), kFileOpenError);
  const Status still = SaveStillPicture(small / "b.BMP", MakeStillCopy(pic.data(), 352, 240), false);
  EXPECT_EQ(still.message(), kFileOpenError);
  EXPECT_TRUE(fs::is_empty(small));
  // A folder that does not exist.
  EXPECT_EQ(SaveMainPicture(dir.path / "none" / "c.BMP", pic.data(), 352, 240).message(), kFileOpenError);
}

TEST(StillPrint, EveryFormatPrintsFourByThreeInchesAThirdDown) {
  struct Case {
    int w, h, inchesHigh;
  };
  const Case cases[] = {{352, 240, 3}, {352, 288, 3}, {704, 576, 3}, {704, 480, 3}, {704, 240, 3}, {704, 288, 3}};
  for (const Case& c : cases) {
    const PrintPlacement p = PlacePrint(c.w, c.h, 2550, 3300, 300, 300);
    // At 300 dots an inch the picture is 1200 by 900 dots: left is (2550 - 1200) / 2 = 675 and top
    // is 3300 / 3 = 1100.
    EXPECT_EQ(p.picture, (PixRect{675, 1100, 1200, 300 * c.inchesHigh})) << c.w << "x" << c.h;
    EXPECT_EQ(p.fontHeight, 85);
    // Text starts 8 dots below the picture, at 2008, and the fourth line is three font heights
    // lower, at 2263.
    EXPECT_EQ(p.lineTop[0], 1100 + 900 + 8);
    EXPECT_EQ(p.lineTop[3], 1100 + 900 + 8 + 3 * 85);
  }
}

TEST(StillPrint, LinesByLanguage) {
  const std::pair<int, const char*> dates[] = {
      {0, "Date : 14/07/2026"}, {1, "Date : 2026-07-14"}, {5, "Date : 14.07.2026"}, {12, "Date : 2026.07.14"}};
  for (auto [lang, date] : dates) EXPECT_EQ(PrintLines(lang, kTime, 2, "Gate")[0], date) << lang;
  SYSTEMTIME early = kTime;
  // A one-digit day is padded with a space, while the month keeps its leading zero.
  early.wDay = 3;
  EXPECT_EQ(PrintLines(10, early, 0, "")[0], "Date : 2026-07- 3");
  const auto lines = PrintLines(0, kTime, 2, "Gate");
  EXPECT_EQ(lines[1], "Time : 09:05:38");
  // The camera passed in is zero-based, so 2 prints as 3.
  EXPECT_EQ(lines[2], "Camera No.3");
  EXPECT_EQ(lines[3], "Install Position : Gate");
}

TEST(StillDialog, PlacementKeepsItsRatioAtLeastOne) {
  const struct {
    int w, h, x, y;
  } cases[] = {{1024, 768, 20, 20}, {3840, 1080, 148, 176}, {1000, 2000, 8, 636}, {800, 0, -92, -364}};
  // The values fit half of each size less 492 and 364, with the width first divided by a whole
  // ratio: 3840 / 3 / 2 - 492 = 148. The other cases use a ratio of one, and small screens give
  // negative places.
  for (auto c : cases) {
    const StillPlace p = StillDialogPlace(c.w, c.h);
    EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h;
    EXPECT_EQ(p.y, c.y);
  }
  // The smaller picture is centred: (704 - 352) / 2 = 176 and (480 - 240) / 2 = 120. One taller
  // than the frame starts at 0, not above it.
  EXPECT_EQ(StillPicturePosition(352, 240, 704, 480).x, 176);
  EXPECT_EQ(StillPicturePosition(352, 240, 704, 480).y, 120);
  EXPECT_EQ(StillPicturePosition(704, 288, 704, 480).y, 120);
  EXPECT_EQ(StillPicturePosition(704, 576, 704, 480).y, 0);
}

}  // namespace
}  // namespace dvr::search
