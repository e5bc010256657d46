#pragma once
// The mark grid of a check: one flag per picture pixel.
#include <cstdint>
#include <vector>

#include "VelMarWaterMark0100/wm_region.h"

namespace dvr::wm {

// A pixel of the check: column from the left, row 0 at the top of the picture.
struct MarkedPixel {
  int32_t column = 0, row = 0;
  bool operator==(const MarkedPixel&) const = default;
};

// Reads outside the grid give 0; writes outside are ignored.
class CMarkGrid {
 public:
  void Reset(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
    cells_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  }
  bool Inside(int64_t column, int64_t row) const {
    return column >= 0 && row >= 0 && column < width_ && row < height_;
  }
  uint8_t Get(int64_t column, int64_t row) const {
    return Inside(column, row) ? cells_[static_cast<size_t>(row) * width_ + column] : 0;
  }
  void Set(int64_t column, int64_t row, uint8_t value) {
    if (Inside(column, row)) cells_[static_cast<size_t>(row) * width_ + column] = value;
  }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  int32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> cells_;
};

// The rectangle of a region: its pixels' extent grown by 1 on each side. A
// region of no pixels (a lone failing pixel) gets its starting pixel grown by 1.
WmRect BoundingRect(const std::vector<MarkedPixel>& set, MarkedPixel start);

}  // namespace dvr::wm
