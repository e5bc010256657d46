// Log texts: bounded lines of a hostile file, and numbers taken in order by
// the integer conversions only.
#include "logtext/log_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace dvr::logtext {
namespace {

// Each case is compared with the whole line, stamp included. In "%s%n%x %d%%" the 8 goes to "%d",
// because the conversions before it use up no number, and the spare 9 is dropped. "100% sure" is
// the close call: the space passes as a flag, and only the 's' after it rejects the conversion.
TEST(LogText, NumbersGoInOrderIntoIntegerConversionsOnly) {
  const SYSTEMTIME t{2026, 1, 0, 2, 14, 5, 9, 0};
  struct Case {
    const char* text;
    std::vector<int> numbers;
    const char* line;
  };
  const Case cases[] = {
      {"Server %d camera %d lost", {1, 4}, "[14:05:09]Server 1 camera 4 lost"},
      {"Server %02d camera %2d", {3, 7}, "[14:05:09]Server 03 camera  7"},
      {"Server %d", {2, 9}, "[14:05:09]Server 2"},
      {"%d %d %d", {5}, "[14:05:09]5 %d %d"},
      {"%s%n%x %d%%", {8, 9}, "[14:05:09]%s%n%x 8%%"},
      {"100% sure", {1}, "[14:05:09]100% sure"},
      {"tail %", {1}, "[14:05:09]tail %"},
      {"%-3d|", {1}, "[14:05:09]1  |"},
  };
  for (const Case& c : cases) EXPECT_EQ(ComposeLogLine(t, c.text, c.numbers, 300), c.line) << c.text;
  // Ten stamp bytes and 1000 more are cut to 267 in all.
  EXPECT_EQ(ComposeLogLine(t, std::string(1000, 'x'), {}, 267).size(), 267u);
}

TEST(LogText, LinesEndAtLfOrCrLfAndAreBounded) {
  // The process id keeps test runs going on at the same time out of each other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("logtext_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "ENG_LOG_CLIENT.TXT";
  // The last line has no LF and holds bytes outside printable ASCII; it must still come back
  // unchanged as the fourth text.
  std::ofstream(file, std::ios::binary) << "one %d\ntwo\r\n" << std::string(5000, 'A') << "\r\n\x01\xff";
  bool opened = false;
  const auto t = ReadLogTexts(file, 9, &opened);
  EXPECT_TRUE(opened);
  ASSERT_EQ(t.size(), 9u);
  EXPECT_EQ(t[0], "one %d");
  EXPECT_EQ(t[1], "two");
  EXPECT_EQ(t[2], std::string(kTextMax, 'A'));
  EXPECT_EQ(t[3], "\x01\xff");
  for (size_t k = 4; k < 9; ++k) EXPECT_TRUE(t[k].empty());
  // A missing file still gives the requested number of texts, all empty, so only the flag tells it
  // from a file of blank lines.
  EXPECT_EQ(ReadLogTexts(dir / "none.txt", 3, &opened), std::vector<std::string>(3));
  EXPECT_FALSE(opened);
  std::filesystem::remove_all(dir);
}

TEST(LogText, Palette) {
  EXPECT_EQ(LogPaletteColour(13), 0xFF0000u);  // blue as 0x00BBGGRR
  EXPECT_EQ(LogPaletteColour(10), 0x0000FFu);  // red
  EXPECT_EQ(LogPaletteColour(1), 0xFFFFFFu);
  EXPECT_EQ(LogPaletteColour(16), 0u);
  EXPECT_EQ(LogPaletteColour(-1), 0u);
}

}  // namespace
}  // namespace dvr::logtext
