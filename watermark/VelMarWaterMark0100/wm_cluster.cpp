#include "VelMarWaterMark0100/wm_cluster.h"

#include <algorithm>

namespace dvr::wm {

namespace {

struct Step {
  int8_t dx, dy;  // dy -1 is up
};
constexpr Step kUR{1, -1}, kR{1, 0}, kDR{1, 1}, kD{0, 1}, kDL{-1, 1}, kL{-1, 0}, kUL{-1, -1}, kU{0, -1};

struct Order {
  uint8_t count;
  Step steps[5];
};

enum Move : uint8_t { kRight, kLeft, kUp, kDown, kUpRight, kUpLeft, kDownRight, kDownLeft };

// Neighbours examined after each move, in order.
constexpr Order kOrders[] = {
    /* right      */ {3, {kUR, kR, kDR}},
    /* left       */ {3, {kDL, kL, kUL}},
    /* up         */ {3, {kUL, kU, kUR}},
    /* down       */ {3, {kDR, kD, kDL}},
    /* up-right   */ {5, {kUL, kU, kUR, kD, kDR}},
    /* up-left    */ {5, {kDL, kL, kUL, kU, kUR}},
    /* down-right */ {5, {kUR, kR, kDR, kD, kDL}},
    /* down-left  */ {5, {kDR, kD, kDL, kU, kUL}},
};

// The move from (a, b) to (c, r) between neighbours.
Move MoveOf(int32_t a, int32_t b, int32_t c, int32_t r) {
  if (b == r) return a < c ? kRight : kLeft;
  if (b > r) return a == c ? kUp : (a < c ? kUpRight : kUpLeft);
  return a == c ? kDown : (a < c ? kDownRight : kDownLeft);
}

struct Frame {
  int32_t column, row;
  Move move;
  uint8_t next;  // index of the next neighbour to examine
};

}  // namespace

void TraceRegion(const CMarkGrid& grid, MarkedPixel start, uint8_t id, std::vector<uint8_t>* stamp,
                 std::vector<MarkedPixel>* set) {
  std::vector<Frame> stack;
  // The start counts as coming from (-1, -1): a move down and right.
  stack.push_back({start.column, start.row, kDownRight, 0});
  const size_t width = static_cast<size_t>(grid.width());
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Order& order = kOrders[f.move];
    if (f.next == order.count) {
      stack.pop_back();
      continue;
    }
    const Step s = order.steps[f.next++];
    const int64_t c = int64_t{f.column} + s.dx;
    const int64_t r = int64_t{f.row} + s.dy;
    if (!grid.Get(c, r)) continue;
    uint8_t& mark = (*stamp)[static_cast<size_t>(r) * width + static_cast<size_t>(c)];
    const MarkedPixel p{static_cast<int32_t>(c), static_cast<int32_t>(r)};
    if (mark == id) {
      if (p == set->front()) return;  // back at the first pixel: the trace is over
      continue;
    }
    mark = id;
    set->push_back(p);
    const Move move = MoveOf(f.column, f.row, p.column, p.row);
    stack.push_back({p.column, p.row, move, 0});  // f is not used after this
  }
}

// The region's pixels and its starting pixel (which the trace adds only when
// it comes back to it), grown by 1: every marked pixel lies inside its frame.
WmRect BoundingRect(const std::vector<MarkedPixel>& set, MarkedPixel start) {
  int32_t minC = start.column, minR = start.row, maxC = start.column, maxR = start.row;
  for (const MarkedPixel& p : set) {
    minC = std::min(minC, p.column);
    minR = std::min(minR, p.row);
    maxC = std::max(maxC, p.column);
    maxR = std::max(maxR, p.row);
  }
  return {minC - 1, minR - 1, maxC + 1, maxR + 1};
}

WmClusters ClusterGrid(const CMarkGrid& grid, size_t markedCount, const WmProgress* progress) {
  const bool notify = progress && *progress;
  if (notify) (*progress)(kClusterStart, 0);
  WmClusters out;
  int lastPercent = 0;
  uint64_t visited = 0;
  std::vector<uint8_t> stamp(static_cast<size_t>(grid.width()) * static_cast<size_t>(grid.height()), 0);
  for (int32_t row = 0; row < grid.height(); ++row) {
    for (int32_t column = 0; column < grid.width(); ++column) {
      if (!grid.Get(column, row)) continue;
      if (notify) {
        const int percent = PercentUp(visited, markedCount);
        if (percent != lastPercent) {
          (*progress)(kClusterProgress, percent);
          lastPercent = percent;
        }
      }
      ++visited;
      const bool inside = std::any_of(out.regions.begin(), out.regions.end(), [&](const WmRect& r) {
        return r.left <= column && column <= r.right && r.top <= row && row <= r.bottom;
      });
      if (inside || out.regions.size() == kMaxRegions) continue;
      const MarkedPixel start{column, row};
      std::vector<MarkedPixel>& set = out.sets.emplace_back();
      TraceRegion(grid, start, static_cast<uint8_t>(out.regions.size() + 1), &stamp, &set);
      out.regions.push_back(BoundingRect(set, start));
    }
  }
  if (notify) (*progress)(kClusterEnd, 100);
  return out;
}

}  // namespace dvr::wm
