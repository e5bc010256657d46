/*
 * Groups the set cells of a grid into regions, each with its traced cells and a rectangle around
 * them. OracleCluster() scans row by row and starts a Walk at each cell that no earlier rectangle
 * covers, so the scan order decides the regions. Trace() and VisitNeighbour() then call each
 * other, one level deeper for each cell added, until the trace closes or finds no more neighbours.
 */
#include "wm_oracle.h"

#include <algorithm>

namespace wmtest {

using dvr::wm::CMarkGrid;
using dvr::wm::MarkedPixel;
using dvr::wm::WmRect;

namespace {

using Set = std::vector<MarkedPixel>;

struct Walk {
  const CMarkGrid& grid;
  Set& set;

  bool InSet(int c, int r) const {
    for (const MarkedPixel& p : set)
      if (p.column == c && p.row == r) return true;
    return false;
  }

  // True when the whole trace has ended.
  bool VisitNeighbour(int column, int row, int c, int r) {
    if (!grid.Get(c, r)) return false;
    // The front is the first neighbour added, not the starting cell; meeting it again closes the
    // trace, while meeting another known cell only skips it.
    if (InSet(c, r)) return set.front().column == c && set.front().row == r;
    set.push_back({c, r});
    return Trace(c, r, column, row);
  }

  bool Trace(int column, int row, int a, int b) {
    const int up = row - 1, down = row + 1, left = column - 1, right = column + 1;
    // (dx, dy) lists, in the order of the direction table.
    std::vector<std::pair<int, int>> order;
    const std::pair<int, int> UR{right, up}, R{right, row}, DR{right, down}, D{column, down}, DL{left, down},
        L{left, row}, UL{left, up}, U{column, up};
    // (a, b) is the cell the trace came from. The start passes (-1, -1), which lies up and left of
    // any cell and so takes the last but one order.
    if (b == row && a < column) order = {UR, R, DR};
    else if (b == row && a > column) order = {DL, L, UL};
    else if (b > row && a == column) order = {UL, U, UR};
    else if (b < row && a == column) order = {DR, D, DL};
    else if (b > row && a < column) order = {UL, U, UR, D, DR};
    else if (b > row && a > column) order = {DL, L, UL, U, UR};
    else if (b < row && a < column) order = {UR, R, DR, D, DL};
    else order = {DR, D, DL, U, UL};
    for (auto [c, r] : order)
      if (VisitNeighbour(column, row, c, r)) return true;
    return false;
  }
};

// The set and the region's starting pixel, grown by 1.
WmRect FramingRect(const Set& set, int column, int row) {
  // The starting cell may be missing from the set. A lone cell at (5, 5) has an empty set and
  // still gets {4, 4, 6, 6}.
  int minC = column, minR = row, maxC = column, maxR = row;
  for (const MarkedPixel& p : set) {
    minC = std::min(minC, p.column);
    minR = std::min(minR, p.row);
    maxC = std::max(maxC, p.column);
    maxR = std::max(maxR, p.row);
  }
  return {minC - 1, minR - 1, maxC + 1, maxR + 1};
}

}  // namespace

dvr::wm::WmClusters OracleCluster(const CMarkGrid& grid) {
  dvr::wm::WmClusters out;
  for (int row = 0; row < grid.height(); ++row) {
    for (int column = 0; column < grid.width(); ++column) {
      if (!grid.Get(column, row)) continue;
      bool inside = false;
      // All four edges count as inside here, also right and bottom.
      for (const WmRect& r : out.regions)
        if (r.left <= column && column <= r.right && r.top <= row && row <= r.bottom) inside = true;
      if (inside || out.regions.size() == dvr::wm::kMaxRegions) continue;
      Set& set = out.sets.emplace_back();
      Walk{grid, set}.Trace(column, row, -1, -1);
      out.regions.push_back(FramingRect(set, column, row));
    }
  }
  return out;
}

}  // namespace wmtest
