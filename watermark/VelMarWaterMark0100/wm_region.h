#pragma once
// Where a check found changes: a list of rectangles whose union is the changed
// area. Rectangles are (left, top, right, bottom) with right and bottom just
// outside, in picture coordinates with row 0 at the top.
#include <cstdint>
#include <vector>

namespace dvr::wm {

struct WmRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const WmRect&) const = default;
};
static_assert(sizeof(WmRect) == 16);

}  // namespace dvr::wm

class CWaterMarkRegion {
 public:
  const std::vector<dvr::wm::WmRect>& rects() const { return rects_; }
  bool empty() const { return rects_.empty(); }
  void Clear() { rects_.clear(); }
  // Replaces the region by one rectangle.
  void SetRect(const dvr::wm::WmRect& rect) { rects_.assign(1, rect); }
  // Joins a rectangle into the region.
  void Join(const dvr::wm::WmRect& rect) { rects_.push_back(rect); }

 private:
  std::vector<dvr::wm::WmRect> rects_;
};

namespace dvr::wm {

// Replaces the region by the union of the first `count` rectangles. 0 when
// count is 0 (region untouched); 1 when at least two rectangles were joined.
int RegionFromRects(CWaterMarkRegion* region, const WmRect* rects, int count);

}  // namespace dvr::wm
