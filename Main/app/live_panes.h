#pragma once
// The live view's pane rectangles for the nine layouts, and the places of the
// border, picture and event icon in a pane.
#include <vector>

namespace dvr::recorder {

struct PaneRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const PaneRect&) const = default;
};

int LayoutGrid(int layout);  // 0 for a layout outside 1-9
// Panes of a layout in a client area of w x h (empty for layouts outside 1-9).
std::vector<PaneRect> LayoutPanes(int layout, int w, int h);
// Index of the pane under a point, or -1.
int PaneAt(const std::vector<PaneRect>& panes, int x, int y);

PaneRect BorderRect(const PaneRect& p);  // 3 pixels inside
int IconX(const PaneRect& p);            // right - 28
int IconY(const PaneRect& p);            // top + 8

// Where a pane's border, camera picture and event icon go. With a TV-out
// board the board's picture sits a little off the PC's grid in layouts 3 and
// 5, so those panes take corrected places; every other pane the plain ones.
struct PaneParts {
  PaneRect border;
  PaneRect picture;
  int iconX = 0, iconY = 0;
  bool operator==(const PaneParts&) const = default;
};
PaneParts PlacePaneParts(int layout, int pane, const PaneRect& p, bool tv_out_board);

}  // namespace dvr::recorder
