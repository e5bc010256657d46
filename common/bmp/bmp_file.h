#pragma once
// Windows bitmap (.BMP) files: a checked reader and a plain 24-bit writer.
// Files are outside input: every size, offset and count in the headers is
// checked against the real file before it is used.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/status.h"

namespace dvr::bmp {

inline constexpr uint32_t kFileHeaderSize = 14;
inline constexpr uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER
inline constexpr uint32_t kCoreHeaderSize = 12;  // BITMAPCOREHEADER
inline constexpr int32_t kMaxDimension = 16384;

// What the headers say, after checking.
struct BmpInfo {
  uint32_t fileSize = 0;    // bytes of the real file
  uint32_t bitsOffset = 0;  // bytes 10-13
  uint32_t headerSize = 0;  // info header size field
  int32_t width = 0;
  int32_t height = 0;       // always positive here; see topDown
  bool topDown = false;     // a negative stored height
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t colorCount = 0;  // entries of the colour table
  uint32_t tableOffset = 0; // file offset of the colour table
  uint32_t stride = 0;      // bytes per stored row
};

// Pixels as 0xAARRGGBB, top row first, alpha always 0xFF.
struct BmpImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  bool empty() const { return pixels.empty(); }
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Checks the headers of a whole file. Accepted: "BM", info headers of 12, 40,
// 52, 56, 108 or 124 bytes, 1 plane, 1/4/8/16/24/32 bits, uncompressed or
// bit fields (16 and 32 bits), a colour table and pixel rows that lie inside
// the file, sizes up to kMaxDimension.
Status ParseBmp(std::span<const uint8_t> file, BmpInfo* info);
// Parses and converts the pixels.
Status DecodeBmp(std::span<const uint8_t> file, BmpImage* image, BmpInfo* info = nullptr);
Status ReadBmpFile(const std::filesystem::path& path, BmpImage* image, BmpInfo* info = nullptr);

// A 24-bit uncompressed bottom-up file with a 40-byte info header.
std::vector<uint8_t> EncodeBmp24(const BmpImage& image);
Status WriteBmpFile(const std::filesystem::path& path, const BmpImage& image);
// A 32-bit uncompressed bottom-up file with a 40-byte info header, from
// pixels of 4 bytes (blue, green, red, fourth byte kept), rows top-down.
std::vector<uint8_t> EncodeBmp32(const uint8_t* bgrx, int width, int height);

// The whole file, or an error; at most `max_bytes`.
Status ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>* bytes,
                     size_t max_bytes = 64u << 20);

}  // namespace dvr::bmp
