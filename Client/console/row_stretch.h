#pragma once
// One row of a picture stretched to a pane's width: each target pixel is the
// picture's pixel under its centre, made opaque (the decoder leaves the
// fourth byte open). The columns are worked out once for a stretch and kept
// while the panes keep their size.
#include <cstdint>
#include <vector>

namespace dvr::client {

class CRowStretch {
 public:
  // How rows are made: a pixel at a time, eight pixels fetched by one
  // gather, or eight pixels picked out of the sixteen that hold them (where
  // every eight target pixels lie within sixteen picture pixels, as they do
  // unless a picture is shrunk to less than half its width).
  enum class Path { kPlain, kGather, kPick };

  // `width` picture pixels stretched to `targetWidth`, of which the `count`
  // target pixels from `skip` on are drawn (the rest lies outside the buffer).
  void Plan(int width, int targetWidth, int skip, int count);
  bool Planned(int width, int targetWidth, int skip, int count) const {
    return width == width_ && targetWidth == targetWidth_ && skip == skip_ && count == count_;
  }
  // Writes the `count` target pixels of one picture row.
  void Row(uint32_t* to, const uint32_t* from) const;
  Path path() const { return path_; }

 private:
  int width_ = 0, targetWidth_ = 0, skip_ = -1, count_ = 0;
  Path path_ = Path::kPlain;
  std::vector<int> columns_;  // the picture's column of each target pixel
  // Each whole block of eight target pixels: its first picture column, and
  // its eight columns from there (0-15).
  std::vector<int> blockStart_;
  std::vector<int32_t> blockColumns_;
};

}  // namespace dvr::client
