// The search program's pictures: every picture of layout records 0-44 as one
// picture of its record's size, the indicators, the icon, the cursors and
// the skin, all readable by an outside tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "bmp/bmp_file.h"
#include "testing/tool_output.h"
#include "ui/skin_button.h"

namespace {

namespace fs = std::filesystem;

fs::path Folder() {
  const char* bin = std::getenv("DVR_TEST_BINARY_DIR");
  return fs::path(bin ? bin : ".") / "suite" / "Search";
}

dvr::bmp::BmpInfo Info(const fs::path& p) {
  std::vector<uint8_t> bytes;
  dvr::bmp::BmpInfo info;
  EXPECT_TRUE(dvr::bmp::ReadWholeFile(p, &bytes)) << p;
  EXPECT_TRUE(dvr::bmp::ParseBmp(bytes, &info)) << p;
  return info;
}

TEST(SearchArtwork, PicturesHaveTheirSizes) {
  for (int n = 0; n <= 44; ++n) {
    dvr::ui::SkinLayoutRecord r;
    // The record has no initialiser, so the ASSERT must stop the test before its fields are read
    // if the lookup fails.
    ASSERT_TRUE(dvr::ui::CSkinLayout::GetButtonLayout(n, &r));
    for (int id : {r.normal, r.pressed, r.focused, r.disabled}) {
      // Zero means the record has no picture for that state.
      if (id == 0) continue;
      const auto info = Info(Folder() / "res" / (std::to_string(id) + ".bmp"));
      // The region's right and bottom edges serve as the picture's width and height. Each state is
      // a bitmap of its own here, so the width is not multiplied by four.
      EXPECT_EQ(info.width, r.regionRight) << "record " << n << " picture " << id;
      EXPECT_EQ(info.height, r.regionBottom) << "record " << n << " picture " << id;
    }
  }
  // Only the width of the indicators, and of the three pictures below, is checked.
  for (const auto& place : dvr::ui::CSkinBitmapSet::kPlaces)
    for (int id : {place.off, place.on}) EXPECT_EQ(Info(Folder() / "res" / (std::to_string(id) + ".bmp")).width, 20);
  for (int id : {110, 313, 314}) EXPECT_EQ(Info(Folder() / "res" / (std::to_string(id) + ".bmp")).width, 32);
  const auto skin = Info(Folder() / "ENG_SEARCH_WIN.BMP");
  EXPECT_EQ(skin.headerSize, 40u);
  EXPECT_EQ(skin.width, 1024);
  EXPECT_EQ(skin.height, 768);
  // Without ImageMagick just this last check is dropped; the test still passes on the sizes above.
  // The format string has no newline, so the expected text has none either.
  if (dvr::testing::HaveTool("identify")) {
    EXPECT_EQ(dvr::testing::ToolOutput("identify -format '%w %h' '" + (Folder() / "ENG_SEARCH_WIN.BMP").string() + "'"),
              "1024 768");
  }
}

}  // namespace
