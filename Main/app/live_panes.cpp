/*
 * Divides a client area into numbered panes and places the border, picture and icon inside one,
 * using constant tables and no stored state. LayoutPanes scales the cells of a layout by the pixel
 * size of one grid step. A pane's position in that result is its index, which PaneAt returns and
 * PlacePaneParts takes, so the order of the table entries matters.
 */
#include "live_panes.h"

#include <array>
#include <cstddef>

namespace dvr::recorder {
namespace {

// Edges in grid steps, not pixels, with x1 and y1 exclusive; a pane two columns wide has x1 - x0
// == 2.
struct Cells {
  int x0, x1, y0, y1;
};
const std::vector<Cells>& CellsOf(int layout) {
  static const std::array<std::vector<Cells>, 10> kTable = [] {
    std::array<std::vector<Cells>, 10> t;
    // Layouts 1 to 4 are plain n by n grids numbered row by row; slot 0 stays empty.
    for (int n = 1; n <= 4; ++n)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) t[n].push_back({x, x + 1, y, y + 1});
    t[5] = {{0, 2, 0, 2}, {2, 3, 0, 1}, {2, 3, 1, 2}, {0, 1, 2, 3}, {1, 2, 2, 3}, {2, 3, 2, 3}};
    t[6] = {{0, 2, 0, 2}, {2, 4, 0, 2}, {0, 2, 2, 4}, {2, 3, 2, 3}, {3, 4, 2, 3}, {2, 3, 3, 4}, {3, 4, 3, 4}};
    t[7] = {{0, 3, 0, 3}, {3, 4, 0, 1}, {3, 4, 1, 2}, {3, 4, 2, 3},
            {0, 1, 3, 4}, {1, 2, 3, 4}, {2, 3, 3, 4}, {3, 4, 3, 4}};
    t[8] = {{0, 2, 0, 2}, {2, 4, 0, 2}, {0, 1, 2, 3}, {1, 2, 2, 3}, {2, 3, 2, 3},
            {3, 4, 2, 3}, {0, 1, 3, 4}, {1, 2, 3, 4}, {2, 3, 3, 4}, {3, 4, 3, 4}};
    // The 2 by 2 centre pane comes first, then the twelve cells around it.
    t[9] = {{1, 3, 1, 3}, {0, 1, 0, 1}, {1, 2, 0, 1}, {2, 3, 0, 1}, {3, 4, 0, 1}, {0, 1, 1, 2}, {3, 4, 1, 2},
            {0, 1, 2, 3}, {3, 4, 2, 3}, {0, 1, 3, 4}, {1, 2, 3, 4}, {2, 3, 3, 4}, {3, 4, 3, 4}};
    return t;
  }();
  static const std::vector<Cells> kNone;
  return layout >= 1 && layout <= 9 ? kTable[layout] : kNone;
}

}  // namespace

int LayoutGrid(int layout) {
  // Each entry must equal the largest x1 and y1 of that layout in CellsOf, or the panes would not
  // span the area.
  static constexpr std::array<int, 10> kGrid = {0, 1, 2, 3, 4, 3, 4, 4, 4, 4};
  return layout >= 1 && layout <= 9 ? kGrid[layout] : 0;
}

std::vector<PaneRect> LayoutPanes(int layout, int w, int h) {
  std::vector<PaneRect> out;
  const int g = LayoutGrid(layout);
  if (g == 0) return out;
  // The division drops the remainder: 1000 pixels over 3 columns gives steps of 333, so pixel
  // column 999 belongs to no pane and PaneAt returns -1 there.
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

namespace {

// Offsets from the pane's edges (L, T, R, B); the picture's width and height
// are R - L + dw and B - T + dh.
struct Correction {
  int bl, bt, br, bb;  // border: L + bl, T + bt, R + br, B + bb
  int px, py, dw, dh;  // picture: L + px, T + py, width R - L + dw, height B - T + dh
  int ix, iy;          // icon: R + ix, T + iy
};

const Correction* CorrectionFor(int layout, int pane) {
  static constexpr Correction k3[] = {
      {1, 1, -6, -1, 0, 0, -4, 0, -33, 7},   {0, 1, -10, -3, -3, 0, -3, 0, -35, 5},
      {-3, 1, -3, -3, -5, 0, 4, 0, -30, 5},  {1, 5, -6, -3, 0, 0, -4, 0, -32, 8},
      {0, 6, -10, -3, -3, 0, -3, 0, -35, 9}, {-3, 6, -3, -3, -5, 0, 4, 0, -29, 9},
  };
  static constexpr Correction k5[] = {
      {1, 3, -10, -3, -5, 0, -2, 0, -35, 6}, {-3, 1, -3, -3, -5, 0, 5, 0, -28, 5},
      {-3, 4, -3, -3, -5, 2, 5, 0, -28, 8},  {1, 3, -6, -3, 0, 2, -4, 0, -32, 7},
      {1, 3, -9, -3, -2, 2, -5, 0, -35, 7},
  };
  // The second and third rows share their corrections by column: pane 7 takes entry 3 + 4 % 3 = 4.
  if (layout == 3 && pane >= 0 && pane <= 8) return &k3[pane < 3 ? pane : 3 + (pane - 3) % 3];
  if (layout == 5 && pane >= 0 && pane <= 5) return &k5[pane == 5 ? 2 : pane];
  return nullptr;
}

}  // namespace

PaneParts PlacePaneParts(int layout, int pane, const PaneRect& p, bool tv_out_board) {
  const Correction* c = tv_out_board ? CorrectionFor(layout, pane) : nullptr;
  if (c == nullptr) return {BorderRect(p), p, IconX(p), IconY(p)};
  // The offset moves both picture edges: pane 1 of layout 3 has px -3 and dw -3, so its picture
  // ends at p.right - 6.
  const int x = p.left + c->px, y = p.top + c->py;
  return {{p.left + c->bl, p.top + c->bt, p.right + c->br, p.bottom + c->bb},
          {x, y, x + p.width() + c->dw, y + p.height() + c->dh},
          p.right + c->ix,
          p.top + c->iy};
}

}  // namespace dvr::recorder
