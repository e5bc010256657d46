/*
 * Tests the bitmap reader and writer on files built in memory, byte by byte, and on one real file
 * read by ImageMagick. A written picture must decode to the same pixels, and small hand-made files
 * cover palettes, row order, bit fields and the 12-byte header. Paletted supplies a valid file
 * that the refusal cases each spoil in one way, so that a refusal can be put down to that change.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "bmp/bmp_file.h"
#include "testing/tool_output.h"

namespace dvr::bmp {
namespace {

// Overwrites four existing bytes, low byte first; the vector must already be long enough.
void Set32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Set16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Red follows x and green follows y, so swapped channels or flipped rows change the result. In the
// 5 x 3 picture red reaches 160, green 100 and blue 54; in larger ones the products can pass 255
// and spill into the next channel.
BmpImage Sample(int w, int h) {
  BmpImage img;
  img.width = w;
  img.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.pixels.push_back(0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | uint32_t((x + y) * 9));
  return img;
}

// A 4 x 2 8-bit file with a 3-entry colour table.
std::vector<uint8_t> Paletted() {
  // File header, info header, three 4-byte colours and two rows of 4 pixels: 74 bytes, with the
  // table at 54 and the pixels at 66. Rows of 4 bytes need no padding.
  std::vector<uint8_t> f(14 + 40 + 12 + 8, 0);
  f[0] = 'B';
  f[1] = 'M';
  Set32(f, 2, uint32_t(f.size()));
  Set32(f, 10, 14 + 40 + 12);
  Set32(f, 14, 40);
  Set32(f, 18, 4);
  Set32(f, 22, 2);
  Set16(f, 26, 1);
  Set16(f, 28, 8);
  // A count of 3 rather than the full 256 leaves most index values without a colour.
  Set32(f, 46, 3);
  const uint8_t table[12] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};  // red, green, blue (BGR0)
  std::copy(table, table + 12, f.begin() + 54);
  const uint8_t bits[8] = {0, 1, 2, 0, 2, 2, 1, 1};  // bottom row first
  std::copy(bits, bits + 8, f.begin() + 66);
  return f;
}

TEST(Bmp, WrittenFileReadsBack) {
  BmpImage img = Sample(5, 3);  // odd width: rows are padded
  std::vector<uint8_t> file = EncodeBmp24(img);
  // Each row of 5 pixels takes 15 bytes and one byte of padding.
  EXPECT_EQ(file.size(), 14u + 40 + 16 * 3);
  BmpImage back;
  BmpInfo info;
  ASSERT_TRUE(DecodeBmp(file, &back, &info));
  EXPECT_EQ(info.headerSize, 40u);
  EXPECT_EQ(info.bitCount, 24);
  EXPECT_EQ(back.pixels, img.pixels);
}

TEST(Bmp, PalettedAndTopDown) {
  std::vector<uint8_t> f = Paletted();
  BmpImage img;
  ASSERT_TRUE(DecodeBmp(f, &img));
  EXPECT_EQ(img.at(0, 1), 0xFFFF0000u);  // bottom row, index 0: red
  EXPECT_EQ(img.at(1, 1), 0xFF00FF00u);
  EXPECT_EQ(img.at(0, 0), 0xFF0000FFu);  // top row, index 2: blue
  // As an unsigned value -2 keeps its two's complement bits, which the reader takes as a signed
  // height.
  Set32(f, 22, uint32_t(-2));            // the same bits stored top row first
  ASSERT_TRUE(DecodeBmp(f, &img));
  EXPECT_EQ(img.at(0, 0), 0xFFFF0000u);
  // Byte 66 is the first stored pixel, now the top left one because the file has become top-down.
  f[66] = 7;  // index past the 3-entry table: drawn black, not read past the table
  ASSERT_TRUE(DecodeBmp(f, &img));
  EXPECT_EQ(img.at(0, 0), 0xFF000000u);
}

// The numbers sit just past what the 74-byte file can hold: 3 rows need 12 pixel bytes where 8
// remain, a table of 200 colours would end at 54 + 800, and a pixel offset of 60 falls inside the
// table, which ends at 66.
TEST(Bmp, HostileHeadersAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&);
  } cases[] = {
      {"signature", [](std::vector<uint8_t>& f) { f[0] = 'X'; }},
      {"header size 41", [](std::vector<uint8_t>& f) { Set32(f, 14, 41); }},
      {"header size past the file", [](std::vector<uint8_t>& f) { Set32(f, 14, 124); f.resize(100); }},
      {"bits offset past the file", [](std::vector<uint8_t>& f) { Set32(f, 10, 100000); }},
      {"bits offset inside the header", [](std::vector<uint8_t>& f) { Set32(f, 10, 20); }},
      {"bits offset inside the table", [](std::vector<uint8_t>& f) { Set32(f, 10, 60); }},
      {"rows past the end", [](std::vector<uint8_t>& f) { Set32(f, 22, 3); }},
      {"huge width", [](std::vector<uint8_t>& f) { Set32(f, 18, 0x7FFFFFFF); }},
      {"zero width", [](std::vector<uint8_t>& f) { Set32(f, 18, 0); }},
      {"most negative height", [](std::vector<uint8_t>& f) { Set32(f, 22, 0x80000000u); }},
      {"bit depth 7", [](std::vector<uint8_t>& f) { Set16(f, 28, 7); }},
      {"two planes", [](std::vector<uint8_t>& f) { Set16(f, 26, 2); }},
      {"run-length compression", [](std::vector<uint8_t>& f) { Set32(f, 30, 1); }},
      {"bit fields on 8 bits", [](std::vector<uint8_t>& f) { Set32(f, 30, 3); }},
      {"colour count above 256", [](std::vector<uint8_t>& f) { Set32(f, 46, 257); }},
      {"colour table past the file", [](std::vector<uint8_t>& f) { Set32(f, 46, 200); }},
      {"truncated file header", [](std::vector<uint8_t>& f) { f.resize(16); }},
  };
  for (const auto& c : cases) {
    // Starting from a new valid file keeps the changes from adding up, including those that
    // shorten it.
    std::vector<uint8_t> f = Paletted();
    c.spoil(f);
    BmpImage img;
    EXPECT_FALSE(DecodeBmp(f, &img)) << c.what;
    // The picture must stay untouched on failure, which holds because DecodeBmp assigns it only
    // after all pixels are converted.
    EXPECT_TRUE(img.empty()) << c.what;
  }
}

TEST(Bmp, BitFieldsAndCoreHeader) {
  // 2 x 1, 16 bits 5-6-5 with masks after a 40-byte header.
  std::vector<uint8_t> f(14 + 40 + 12 + 4, 0);
  f[0] = 'B';
  f[1] = 'M';
  // The pixels start at 14 + 40 + 12 = 66, after the masks; two 16-bit pixels fill one 4-byte row
  // exactly.
  Set32(f, 10, 66);
  Set32(f, 14, 40);
  Set32(f, 18, 2);
  Set32(f, 22, 1);
  Set16(f, 26, 1);
  Set16(f, 28, 16);
  Set32(f, 30, 3);
  Set32(f, 54, 0xF800);
  Set32(f, 58, 0x07E0);
  Set32(f, 62, 0x001F);
  // The first pixel has all red bits set and the second all green bits, so each must scale to a
  // full 255.
  Set16(f, 66, 0xF800);
  Set16(f, 68, 0x07E0);
  BmpImage img;
  ASSERT_TRUE(DecodeBmp(f, &img));
  EXPECT_EQ(img.at(0, 0), 0xFFFF0000u);
  EXPECT_EQ(img.at(1, 0), 0xFF00FF00u);
  // 0x0505 has bits 0, 2, 8 and 10 set, so it is not one run and the whole file is refused.
  Set32(f, 58, 0x0505);  // a mask with a hole
  EXPECT_FALSE(DecodeBmp(f, &img));

  // 1 x 1, 32 bits, red mask of all 32 bits: full scale, not an overflowed product.
  std::vector<uint8_t> w(14 + 40 + 12 + 4, 0);
  w[0] = 'B';
  w[1] = 'M';
  Set32(w, 10, 66);
  Set32(w, 14, 40);
  Set32(w, 18, 1);
  Set32(w, 22, 1);
  Set16(w, 26, 1);
  Set16(w, 28, 32);
  Set32(w, 30, 3);
  // The green and blue masks stay zero, which is accepted and gives 0 in those channels.
  Set32(w, 54, 0xFFFFFFFF);
  Set32(w, 66, 0xFFFFFFFF);
  ASSERT_TRUE(DecodeBmp(w, &img));
  EXPECT_EQ(img.at(0, 0), 0xFFFF0000u);

  // 1 x 1, 1 bit, 12-byte core header with three-byte colours.
  std::vector<uint8_t> c(14 + 12 + 6 + 4, 0);
  c[0] = 'B';
  c[1] = 'M';
  // Pixels start at 14 + 12 + 6 = 32, after two three-byte colours at 26 and 29. The sizes that
  // follow are 16-bit fields in this header.
  Set32(c, 10, 32);
  Set32(c, 14, 12);
  Set16(c, 18, 1);
  Set16(c, 20, 1);
  Set16(c, 22, 1);
  Set16(c, 24, 1);
  c[31] = 0xFF;  // second colour, stored blue, green, red: pure red
  // The leftmost pixel is the highest bit of the byte, so 0x80 selects colour 1.
  c[32] = 0x80;  // the pixel uses it
  ASSERT_TRUE(DecodeBmp(c, &img));
  EXPECT_EQ(img.at(0, 0), 0xFFFF0000u);
}

TEST(Bmp, OtherToolsReadOurFiles) {
  if (!dvr::testing::HaveTool("identify")) GTEST_SKIP() << "ImageMagick not installed";
  // The process id keeps test runs going on at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("bmp-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = dir / "sample.bmp";
  ASSERT_TRUE(WriteBmpFile(path, Sample(37, 11)));
  // Pixel 3,2 is counted from the top left, so a file written with its rows upside down would
  // report another green value. The fx results run from 0 to 1 and are scaled back to 255.
  std::string cmd = "identify -format '%m %w %h %[fx:p{3,2}.r*255] %[fx:p{3,2}.g*255]' " + path.string();
  // x 3 -> red 120, y 2 -> green 100
  EXPECT_EQ(dvr::testing::ToolOutput(cmd), "BMP3 37 11 120 100");  // BMP3: a 40-byte info header
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dvr::bmp
