/*
 * Builds a region by listing rectangles; a single one is stored, yet still returns 0.
 */
#include "VelMarWaterMark0100/wm_region.h"

namespace dvr::wm {

int RegionFromRects(CWaterMarkRegion* region, const WmRect* rects, int count) {
  if (count <= 0 || !region || !rects) return 0;
  region->SetRect(rects[0]);
  for (int i = 1; i < count; ++i) region->Join(rects[i]);
  return count > 1 ? 1 : 0;
}

}  // namespace dvr::wm
