/*
 * Builds bitmap file images in memory, has the library mark them, and finds or patches single
 * bytes in them. Tests pass the same byte vector from step to step, so offsets count from the
 * start of the file, headers included. The rest moves such images to and from disk inside a
 * temporary folder.
 */
#include "wm_test_images.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "VelMarWaterMark0100/wm_embed.h"
#include "bmp/bmp_file.h"

namespace wmtest {

Bytes MakeBitmap(int width, int height, const std::function<uint32_t(int x, int y)>& colour) {
  dvr::bmp::BmpImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.pixels[size_t(y) * width + x] = 0xFF000000u | colour(x, y);
  return dvr::bmp::EncodeBmp24(image);
}

// Red runs from 16 to at most 215, so it is never 0 and no pixel can be pure green.
Bytes Scene(int width, int height) {
  return MakeBitmap(width, height, [&](int x, int y) {
    const uint32_t r = 16 + (x * 200 / width);
    const uint32_t g = 32 + (y * 180 / height);
    const uint32_t b = ((x * 7 + y * 13) ^ (x * y)) & 0xFF;
    return r << 16 | g << 8 | b;
  });
}

Bytes Marked(const Bytes& file) {
  Bytes out(file.size(), 0);
  // ASSERT needs a void function, so a refusal is recorded here and the caller gets all zeros.
  EXPECT_EQ(WM_DrawWaterMarkBuffer(out.data(), file.data(), file.size()), 1);
  return out;
}

uint32_t GetU32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Memory rows run bottom-up. In a 16 x 8 picture a row takes 48 bytes, so (15, 4) is at 54 + 3 *
// 48 + 45 = 243.
size_t PixelOffset(const Bytes& file, int x, int y) {
  const int width = static_cast<int>(GetU32(file, 18));
  const int height = static_cast<int>(GetU32(file, 22));
  const size_t row = (size_t(width) * 3 + 3) & ~size_t{3};  // rows are padded to 4 bytes
  return 54 + size_t(height - 1 - y) * row + size_t(x) * 3;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

TempFolder::TempFolder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "wmtest.XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs the string's own writable bytes.
  path = ::mkdtemp(tmpl.data());
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // A test may have taken away write permission, which would block the removal.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

}  // namespace wmtest
