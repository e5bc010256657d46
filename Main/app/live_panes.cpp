#include "live_panes.h"

#include <array>
#include <cstddef>

namespace dvr::recorder {
namespace {

struct Cells {
  int x0, x1, y0, y1;
};
const std::vector<Cells>& CellsOf(int layout) {
  static const std::array<std::vector<Cells>, 10> kTable = [] {
    std::array<std::vector<Cells>, 10> t;
    for (int n = 1; n <= 4; ++n)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) t[n].push_back({x, x + 1, y, y + 1});
    t[5] = {{0, 2, 0, 2}, {2, 3, 0, 1}, {2, 3, 1, 2}, {0, 1, 2, 3}, {1, 2, 2, 3}, {2, 3, 2, 3}};
    t[6] = {{0, 2, 0, 2}, {2, 4, 0, 2}, {0, 2, 2, 4}, {2, 3, 2, 3}, {3, 4, 2, 3}, {2, 3, 3, 4}, {3, 4, 3, 4}};
    t[7] = {{0, 3, 0, 3}, {3, 4, 0, 1}, {3, 4, 1, 2}, {3, 4, 2, 3},
            {0, 1, 3, 4}, {1, 2, 3, 4}, {2, 3, 3, 4}, {3, 4, 3, 4}};
    t[8] = {{0, 2, 0, 2}, {2, 4, 0, 2}, {0, 1, 2, 3}, {1, 2, 2, 3}, {2, 3, 2, 3},
            {3, 4, 2, 3}, {0, 1, 3, 4}, {1, 2, 3, 4}, {2, 3, 3, 4}, {3, 4, 3, 4}};
    t[9] = {{1, 3, 1, 3}, {0, 1, 0, 1}, {1, 2, 0, 1}, {2, 3, 0, 1}, {3, 4, 0, 1}, {0, 1, 1, 2}, {3, 4, 1, 2},
            {0, 1, 2, 3}, {3, 4, 2, 3}, {0, 1, 3, 4}, {1, 2, 3, 4}, {2, 3, 3, 4}, {3, 4, 3, 4}};
    return t;
  }();
  static const std::vector<Cells> kNone;
  return layout >= 1 && layout <= 9 ? kTable[layout] : kNone;
}

}  // namespace

int LayoutGrid(int layout) {
  static constexpr std::array<int, 10> kGrid = {0, 1, 2, 3, 4, 3, 4, 4, 4, 4};
  return layout >= 1 && layout <= 9 ? kGrid[layout] : 0;
}

std::vector<PaneRect> LayoutPanes(int layout, int w, int h) {
  std::vector<PaneRect> out;
  const int g = LayoutGrid(layout);
  if (g == 0) return out;
  const int cw = w / g, ch = h / g;
  for (const Cells& c : CellsOf(layout)) out.push_back({c.x0 * cw, c.y0 * ch, c.x1 * cw, c.y1 * ch});
  return out;
}

int PaneAt(const std::vector<PaneRect>& panes, int x, int y) {
  for (size_t i = 0; i < panes.size(); ++i)
    if (panes[i].contains(x, y)) return static_cast<int>(i);
  return -1;
}

PaneRect BorderRect(const PaneRect& p) { return {p.left + 3, p.top + 3, p.right - 3, p.bottom - 3}; }
int IconX(const PaneRect& p) { return p.right - 28; }
int IconY(const PaneRect& p) { return p.top + 8; }

}  // namespace dvr::recorder
