#pragma once
// Pictures for the watermark tests: 24-bit bitmap file images made in memory.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace wmtest {

using Bytes = std::vector<uint8_t>;

// A width x height picture; `colour`(x, y) gives 0xRRGGBB with y = 0 at the top.
Bytes MakeBitmap(int width, int height, const std::function<uint32_t(int x, int y)>& colour);
// A smooth picture with some texture; never pure green (0x00FF00).
Bytes Scene(int width, int height);
// The picture as WM_DrawWaterMarkBuffer marks it (the test fails when it refuses).
Bytes Marked(const Bytes& file);

uint32_t GetU32(const Bytes& b, size_t at);
void PutU32(Bytes& b, size_t at, uint32_t v);
void PutU16(Bytes& b, size_t at, uint16_t v);

// Byte offset of the blue byte of top-down pixel (x, y) in a bitmap file image.
size_t PixelOffset(const Bytes& file, int x, int y);

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// A fresh empty folder for one test, removed by the caller's guard.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  std::filesystem::path path;
};

}  // namespace wmtest
