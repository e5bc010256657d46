#include "board/tvout_layout.h"

#include <cstdio>

namespace dvr::board {
namespace {

struct KindRow {
  uint32_t mode;
  uint32_t large;  // panes taken by the first cameras, drawn large
  uint32_t shown;  // further cameras shown in small panes
};

// Kinds 1-8; index 0 is every other kind.
constexpr KindRow kKinds[9] = {
    {0, 0, 1}, {1, 0, 4}, {5, 0, 9}, {8, 0, 16}, {2, 1, 5},
    {3, 3, 4}, {4, 1, 7}, {6, 2, 8}, {7, 1, 12},
};

constexpr uint32_t kPanes[9] = {1, 4, 6, 7, 8, 9, 10, 13, 16};

}  // namespace

TvOutLayout BuildTvOutLayout(int kind, uint32_t start) {
  const KindRow& row = (kind >= 1 && kind <= 8) ? kKinds[kind] : kKinds[0];
  TvOutLayout layout;
  layout.mode = row.mode;
  for (uint32_t i = 0; i < row.large + row.shown; ++i) {
    layout.channel_map[(start + i) % 16] = i < row.large ? kTvOutLarge : kTvOutShown;
  }
  return layout;
}

uint32_t TvOutPaneCount(uint32_t mode) { return mode < 9 ? kPanes[mode] : 0; }

std::string TvOutLabel(uint32_t index) {
  if (index == 16) return "QUAD";
  if (index > 16) return {};
  char text[8];
  std::snprintf(text, sizeof text, "CH %2u", index + 1);
  return text;
}

}  // namespace dvr::board
