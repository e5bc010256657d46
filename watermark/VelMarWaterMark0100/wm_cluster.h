#pragma once
// Grouping the failing pixels of a check into rectangular regions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "VelMarWaterMark0100/wm_format.h"
#include "VelMarWaterMark0100/wm_grid.h"
#include "VelMarWaterMark0100/wm_region.h"

namespace dvr::wm {

// Percentage of `done` in `total` for the progress notices: rounded up, at most 100.
constexpr int PercentUp(uint64_t done, uint64_t total) {
  if (total == 0) return 100;
  const uint64_t p = (done * 100 + total - 1) / total;
  return static_cast<int>(p < 100 ? p : 100);
}

struct WmClusters {
  std::vector<WmRect> regions;                   // at most kMaxRegions
  std::vector<std::vector<MarkedPixel>> sets;    // each region's pixels, in the order added
};

// Visits the grid's pixels row by row; a pixel inside a rectangle already
// made is only counted, any other starts a region traced from it (none past
// kMaxRegions: such pixels stay unframed). `markedCount` (the marked list's
// length) scales the progress notices kClusterStart, kClusterProgress and
// kClusterEnd sent to `progress` when it is set.
WmClusters ClusterGrid(const CMarkGrid& grid, size_t markedCount, const WmProgress* progress);

// Adds to `set` the pixels reached from `start`: each pixel looks at the
// neighbours its direction of arrival picks, in that order; a neighbour that
// is marked and new joins the set and is traced in turn; meeting the set's
// first pixel again ends the whole trace. The start itself joins only when
// the walk comes back to it. `stamp` (one cell per grid pixel) holds `id` for
// members of this set, so membership costs one read; ids of earlier regions
// count as not in the set. The walk keeps its own stack, so a region as large
// as the picture needs no deep call chain.
void TraceRegion(const CMarkGrid& grid, MarkedPixel start, uint8_t id, std::vector<uint8_t>* stamp,
                 std::vector<MarkedPixel>* set);

}  // namespace dvr::wm
