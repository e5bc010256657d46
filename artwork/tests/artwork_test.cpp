/*
 * Reads the built artwork back from the output folder and checks it: bitmap sizes against the
 * button layout table and a fixed list of skins, the line structure of the log text, and what
 * ImageMagick makes of the main skin. The tests share no state; each finds its files through
 * Folder(), and the size checks go through Info(), which parses one bitmap. Nothing here creates
 * the artwork, so it has to be built before the tests run.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "bmp/bmp_file.h"
#include "testing/tool_output.h"
#include "windows/button_layout.h"

namespace {

namespace fs = std::filesystem;

fs::path Folder() {
  const char* bin = std::getenv("DVR_TEST_BINARY_DIR");
  return fs::path(bin ? bin : ".") / "suite" / "Main";
}

// Uses EXPECT because gtest's ASSERT macros need a void function. After a failed read the caller
// still gets an info, so its size checks may fail as well.
dvr::bmp::BmpInfo Info(const fs::path& p) {
  std::vector<uint8_t> bytes;
  dvr::bmp::BmpInfo info;
  EXPECT_TRUE(dvr::bmp::ReadWholeFile(p, &bytes)) << p;
  EXPECT_TRUE(dvr::bmp::ParseBmp(bytes, &info)) << p;
  return info;
}

// Every picture the layout table names is a strip of four pictures of the
// record's size, and every skin has the size its window needs.
TEST(Artwork, SizesMatchTheLayouts) {
  using dvr::console::CButtonLayout;
  for (int n = 0; n < CButtonLayout::kCount; ++n) {
    const auto& r = CButtonLayout::Record(n);
    auto info = Info(Folder() / "res" / (std::to_string(r.bitmap) + ".bmp"));
    // The four pictures lie side by side, so a button 28 wide needs a bitmap 112 wide and no
    // taller than the button.
    EXPECT_EQ(info.width, 4 * r.width) << "record " << n;
    EXPECT_EQ(info.height, r.height) << "record " << n;
  }
  struct Skin {
    const char* name;
    int w, h;
  } skins[] = {{"QUENT_WINDOW_MAIN.bmp", 1024, 768},       {"QUENT_WINDOW_MAIN_LOX.bmp", 1024, 768},
               {"QUENT_WINDOW_MAIN_ZEP.bmp", 1024, 768},   {"QUENT_WINDOW_MAIN_LOX_ZEP.bmp", 1024, 768},
               {"usb_main_win.BMP", 1024, 768},            {"QUENT_WINDOW_MREC.BMP", 150, 126},
               {"usb_mrecord_win.bmp", 150, 126},          {"ENG_CPASS_WIN.BMP", 280, 208},
               {"ENG_WINDOW_SECURITY.BMP", 300, 112},      {"ENG_WINDOW_SHUTDOWN.BMP", 300, 112},
               {"eng_user_dialog_win.bmp", 280, 280},      {"eng_user_win.bmp", 280, 280},
               {"eng_connect_list_dialog_win.bmp", 280, 280}, {"Logo.bmp", 132, 70},
               {"eng_window_coloradjust.bmp", 340, 166},
               {"VKeyEnable.bmp", 50, 18},                 {"VKeyDisable.bmp", 50, 18}};
  for (const auto& s : skins) {
    auto info = Info(Folder() / s.name);
    EXPECT_EQ(info.headerSize, 40u) << s.name;
    EXPECT_EQ(info.width, s.w) << s.name;
    EXPECT_EQ(info.height, s.h) << s.name;
  }
  for (int id : {200, 212, 736, 759, 750, 749, 573}) EXPECT_EQ(Info(Folder() / "res" / (std::to_string(id) + ".bmp")).width, 20);
  for (int id : {745, 741, 746, 744, 742, 743}) EXPECT_EQ(Info(Folder() / "res" / (std::to_string(id) + ".bmp")).width, 28);
}

TEST(Artwork, LogTextsHaveFifteenLinesWithOneNumberEach) {
  std::ifstream in(Folder() / "ENG_LOG_MAIN.TXT", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int lines = 0;
  size_t start = 0;
  // Text after the last CRLF is not counted as a line; start then stays short of the end, which
  // the final comparison catches.
  for (size_t end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = all.substr(start, end - start);
    size_t percents = 0;
    // Counts every percent sign, so an escaped "%%" counts as two and fails.
    for (size_t p = line.find('%'); p != std::string::npos; p = line.find('%', p + 1)) ++percents;
    EXPECT_LE(percents, 1u) << line;
    if (percents) {
      EXPECT_NE(line.find("%d"), std::string::npos) << line;
    }
    EXPECT_LT(line.size(), 200u);
    ++lines;
  }
  EXPECT_EQ(lines, 15);
  EXPECT_EQ(start, all.size());
}

TEST(Artwork, OtherToolsReadTheMainSkin) {
  if (!dvr::testing::HaveTool("identify")) GTEST_SKIP() << "ImageMagick not installed";
  std::string cmd = "identify -format '%m %w %h' '" + (Folder() / "QUENT_WINDOW_MAIN.bmp").string() + "'";
  EXPECT_EQ(dvr::testing::ToolOutput(cmd), "BMP3 1024 768");
}

}  // namespace
