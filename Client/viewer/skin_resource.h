#pragma once
// The viewer's skin resource: one file per language that holds the skin
// table, the windows' base screens and the controls' bitmap strips. The file
// is outside input: every count, offset and length is checked against the
// file before it is used, and every picture goes through the checked BMP
// reader.
//
// Layout (little-endian):
//   "PCRS", u32 version 1, u32 row count (64), u32 screen count (6),
//   u32 bitmap count; the rows (20 bytes each); per screen {u32 offset,
//   u32 length} (length 0: no base screen); per bitmap {i32 id, u32 offset,
//   u32 length}; then the BMP files those entries point at.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "base/status.h"
#include "bmp/bmp_file.h"
#include "viewer/skin_table.h"

namespace dvr::client {

// What the artwork puts into a skin resource.
struct SkinResourceContent {
  std::array<SkinTableRow, kSkinRowCount> rows{};
  std::array<std::vector<uint8_t>, kBaseScreenCount> screens;  // BMP files; empty: none
  std::map<int32_t, std::vector<uint8_t>> bitmaps;              // BMP files by id
};

std::vector<uint8_t> BuildSkinResource(const SkinResourceContent& content);

// The five calls every skinned window of the viewer uses.
class CSkinResource {
 public:
  // Reads and checks the file named by its full path.
  static Status Open(const std::filesystem::path& path, CSkinResource* out);
  static Status Parse(std::vector<uint8_t> bytes, CSkinResource* out);

  // Fills the row; false (row zeroed) for a row the resource does not hold.
  bool GetSkinTable(int row, SkinTableRow* out) const;
  // Handle of a screen's background, or kNoBaseScreen.
  int CreateBaseScreen(int screen) const;
  // The background of a handle from CreateBaseScreen; null for kNoBaseScreen.
  const bmp::BmpImage* DrawBaseScreen(int handle) const;
  // Base screens live as long as the resource.
  void DestroyBaseScreen(int) const {}
  // The module the bitmap ids name: the resource itself.
  const CSkinResource* GetResDllInstanceHandle() const { return this; }

  // A bitmap strip by id; an empty image and the reason when missing or bad.
  bmp::BmpImage LoadBitmap(int32_t id, Status* why = nullptr) const;

 private:
  struct Blob {
    uint32_t offset = 0, length = 0;
  };
  std::vector<uint8_t> bytes_;
  std::array<SkinTableRow, kSkinRowCount> rows_{};
  int rowCount_ = 0;
  std::array<bmp::BmpImage, kBaseScreenCount> screens_;
  std::map<int32_t, Blob> bitmaps_;
};

}  // namespace dvr::client
