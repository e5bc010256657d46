// The logo and loss pictures: files ImageMagick writes load; broken ones are
// refused, and the caller draws on without them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "bmp/bmp_file.h"
#include "testing/tool_output.h"
#include "viewer/bmp_picture.h"

namespace dvr::client {
namespace {

namespace fs = std::filesystem;

// Each test works in a scratch directory named after the process id, so test processes running at
// the same time do not overwrite each other's files. TearDown also runs after a skip, when the
// directory was never made; remove_all accepts a missing path.
struct Pictures : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("client_bmp_" + std::to_string(::getpid()));
  void SetUp() override {
    if (!testing::HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Nothing separates the options from the quoted path, so the shell joins the closing "BMP3:" to
  // it as one argument. The name must hold no single quote.
  fs::path Make(const std::string& name, const std::string& options) {
    const fs::path p = dir / name;
    int status = 0;
    // The options end with the output format, as in "BMP3:".
    testing::ToolOutput("convert -size 132x70 gradient:red-blue " + options + "'" + p.string() + "'", &status);
    EXPECT_EQ(status, 0) << name;
    return p;
  }
  std::vector<uint8_t> Bytes(const fs::path& p) {
    std::vector<uint8_t> b;
    EXPECT_TRUE(bmp::ReadWholeFile(p, &b));
    return b;
  }
  fs::path Write(const std::string& name, const std::vector<uint8_t>& b) {
    const fs::path p = dir / name;
    // The stream is a temporary: it is flushed and closed when this statement ends, before a
    // caller opens the path.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    return p;
  }
};

TEST_F(Pictures, ImageMagickFilesLoad) {
  struct Case {
    const char* name;
    const char* options;
    uint16_t bits;
    uint32_t header;
  } cases[] = {{"true.bmp", "-type TrueColor BMP3:", 24, 40},
               {"palette.bmp", "-colors 200 -type Palette -compress None BMP3:", 8, 40},
               {"core.bmp", "-colors 16 -type Palette -compress None BMP2:", 4, 12}};
  for (const auto& c : cases) {
    const fs::path p = Make(c.name, c.options);
    bmp::BmpInfo info;
    bmp::BmpImage raw;
    // Depth and header size are read from the raw file here, since they show which BMP variant is
    // really being tested.
    ASSERT_TRUE(bmp::ReadBmpFile(p, &raw, &info)) << c.name;
    EXPECT_EQ(info.bitCount, c.bits) << c.name;
    EXPECT_EQ(info.headerSize, c.header) << c.name;
    CBmpImage logo;
    ASSERT_TRUE(logo.Load(p)) << c.name;
    EXPECT_EQ(logo.image().width, 132);
    EXPECT_EQ(logo.image().height, 70);
    // Red at the top, blue at the bottom, whatever the depth.
    const uint32_t top = logo.image().at(60, 0), bottom = logo.image().at(60, 69);
    EXPECT_GT((top >> 16) & 0xFF, 200u) << c.name;
    EXPECT_GT(bottom & 0xFF, 200u) << c.name;
  }
}

TEST_F(Pictures, BrokenFilesAreRefused) {
  const std::vector<uint8_t> good = Bytes(Make("good.bmp", "-colors 200 -type Palette -compress None BMP3:"));
  // Stores v least significant byte first, as BMP fields are: 257 becomes 01 01 00 00.
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
  // The two headers take 14 + 40 = 54 bytes, so 30 bytes end inside the second.
  bad.push_back({"truncated in the header", {good.begin(), good.begin() + 30}});
  bad.push_back({"truncated in the pixels", {good.begin(), good.end() - 100}});
  auto past = good;
  put32(past, 10, static_cast<uint32_t>(good.size() + 16));
  bad.push_back({"pixel offset past the end", past});
  auto huge = good;
  // At four bytes per palette entry this count needs 2^32 bytes, which wraps to 0 in 32-bit
  // arithmetic.
  put32(huge, 46, 0x40000000);
  bad.push_back({"huge biClrUsed", huge});
  auto beyond = good;
  put32(beyond, 46, 257);
  bad.push_back({"more colours than 8 bits hold", beyond});
  auto wide = good;
  // At one byte per pixel, 70 rows of 100000 need 7,000,000 bytes; the file holds 70 x 132 = 9240.
  put32(wide, 18, 100000);
  bad.push_back({"width beyond the rows present", wide});

  CBmpImage picture;
  // A good picture is loaded first, so the first refusal below also shows that a failed Load drops
  // what was held before.
  ASSERT_TRUE(picture.Load(Write("ok.bmp", good)));
  for (const auto& [name, bytes] : bad) {
    const Status s = picture.Load(Write("bad.bmp", bytes));
    EXPECT_FALSE(s) << name;
    EXPECT_FALSE(picture.loaded()) << name << ": a refused file leaves no picture";
  }
  EXPECT_FALSE(picture.Load(dir / "missing.bmp"));
}

}  // namespace
}  // namespace dvr::client
