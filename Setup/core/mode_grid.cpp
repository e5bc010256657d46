/*
 * Keeps the edited week beside the week last shown, so edits can pile up and then be reported as a
 * list of differences. Press fixes one corner, Paint fills to the other, and TakeChanged returns
 * the cells to recolour. Load leaves the shown copy alone, so the next TakeChanged reports what
 * the new week altered.
 */
#include "mode_grid.h"

#include <algorithm>
#include <cstdio>

namespace dvr::setup {

void ModeGrid::Clear() {
  cells_ = {};
  shown_ = {};
  anchorRow_ = anchorCol_ = 0;
}

// Cells sit one past the headers: day 2, hour 5 is byte 53 and goes to cell (3, 6).
void ModeGrid::Load(const uint8_t* week) {
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) cells_[size_t(d + 1)][size_t(h + 1)] = week[d * 24 + h];
}

void ModeGrid::Store(uint8_t* week) const {
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) week[d * 24 + h] = cells_[size_t(d + 1)][size_t(h + 1)];
}

void ModeGrid::Press(int row, int col) {
  anchorRow_ = row;
  anchorCol_ = col;
}

void ModeGrid::Paint(int row_sel, int col_sel, uint8_t value) {
  // The header row and column are never painted; a press on them starts at the first cell.
  const int r0 = std::clamp(anchorRow_, 1, 7), r1 = std::clamp(row_sel, 1, 7);
  const int c0 = std::clamp(anchorCol_, 1, 24), c1 = std::clamp(col_sel, 1, 24);
  // Ordering the corners allows a drag up or left: from (5, 10) to (2, 8) fills rows 2-5 and
  // columns 8-10.
  for (int r = std::min(r0, r1); r <= std::max(r0, r1); ++r)
    for (int c = std::min(c0, c1); c <= std::max(c0, c1); ++c) cells_[size_t(r)][size_t(c)] = value;
}

std::vector<GridCell> ModeGrid::TakeChanged() {
  std::vector<GridCell> out;
  for (int r = 1; r < kGridRows; ++r)
    for (int c = 1; c < kGridCols; ++c)
      if (cells_[size_t(r)][size_t(c)] != shown_[size_t(r)][size_t(c)]) {
        // Updating the shown copy here makes a second call without edits return nothing.
        shown_[size_t(r)][size_t(c)] = cells_[size_t(r)][size_t(c)];
        out.push_back({r, c, cells_[size_t(r)][size_t(c)]});
      }
  return out;
}

std::array<std::string, 7> DayHeaders(int language, bool usb_box) {
  if (usb_box && language != 5) language = 0;
  switch (language) {
    case 1: return {"일", "월", "화", "수", "목", "금", "토"};
    case 2: return {"日", "一", "二", "三", "四", "五", "六"};
    case 3: return {"日", "月", "火", "水", "木", "金", "土"};
    case 4: return {"D", "L", "M", "M", "J", "V", "S"};
    case 5: return {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
    case 6: return {"D", "S", "T", "Q", "Q", "S", "S"};
    case 8: return {"P", "P", "S", "C", "P", "C", "C"};
    case 10: return {"N", "P", "W", "S", "C", "P", "S"};
    default: return {"S", "M", "T", "W", "T", "F", "S"};
  }
}

std::array<std::string, 24> HourHeaders() {
  std::array<std::string, 24> out;
  for (int h = 0; h < 24; ++h) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%2d", h);
    out[size_t(h)] = buf;
  }
  return out;
}

}  // namespace dvr::setup
