#pragma once
// The grouping of failing pixels written the plain way, as a reference for
// the library's own: a recursive trace that tests membership by walking the
// region's pixel list, and rectangles that frame the region's pixels and its
// starting pixel. Small grids only: its stack and time grow with the
// region's size.
#include <vector>

#include "VelMarWaterMark0100/wm_cluster.h"

namespace wmtest {

dvr::wm::WmClusters OracleCluster(const dvr::wm::CMarkGrid& grid);

}  // namespace wmtest
