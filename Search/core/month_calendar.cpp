/*
 * Works out the shape of a month and keeps the model behind a grid of day cells. SetUpCalendar
 * gives the grid its shape and colours, FillMonth writes day numbers and states into it, and
 * LayoutCells makes the rectangles that CellAt searches. Day marks and the chosen cell share one
 * state array, which SelectCell, PickCell and FillMonth all write. LayoutCells needs SetGrid
 * before it and must run again when the grid or client size changes.
 */
#include "month_calendar.h"

#include <algorithm>
#include <chrono>

namespace dvr::search {

MonthMetrics MonthMetricsOf(int year, int month) {
  using namespace std::chrono;
  MonthMetrics m;
  // A month out of range keeps zero days, so FillMonth then leaves the grid blank.
  if (month < 1 || month > 12) return m;
  const year_month_day first{std::chrono::year(year), std::chrono::month(unsigned(month)), day(1)};
  m.firstWeekday = static_cast<int>(weekday(sys_days(first)).c_encoding());
  const year_month_day_last last{std::chrono::year(year), month_day_last(std::chrono::month(unsigned(month)))};
  m.days = static_cast<int>(unsigned(last.day()));
  return m;
}

void NextMonth(int* year, int* month) {
  if (++*month > 12) {
    *month = 1;
    ++*year;
  }
}

void PreviousMonth(int* year, int* month) {
  if (--*month < 1) {
    *month = 12;
    --*year;
  }
}

void CCellGridModel::SetGrid(int font_height, std::string face, int columns, int rows) {
  fontHeight_ = font_height;
  face_ = std::move(face);
  // The grid holds at most 100 cells.
  columns_ = std::clamp(columns, 1, kMaxCells);
  // columns_ is at least 1 by now, so the division holds; 7 columns allow up to 100 / 7 = 14 rows,
  // 98 cells.
  rows_ = std::clamp(rows, 1, kMaxCells / columns_);
}

void CCellGridModel::SetColors(const std::array<ColorRef, kStates>& text, const std::array<ColorRef, kStates>& fill,
                               const std::array<ColorRef, kStates>& border, int border_width) {
  text_ = text;
  fill_ = fill;
  border_ = border;
  borderWidth_ = border_width;
}

void CCellGridModel::SetCellText(std::string text, int cell) {
  if (cell >= 0 && cell < kMaxCells) texts_[static_cast<size_t>(cell)] = std::move(text);
}

void CCellGridModel::SetDayRange(int first_day_cell, int day_count) {
  firstDayCell_ = first_day_cell;
  dayCount_ = day_count;
}

void CCellGridModel::LayoutCells(int client_width, int client_height) {
  if (columns_ == 0 || rows_ == 0) return;
  // The remainder of the division belongs to no cell: a width of 720 over 7 columns gives 102
  // each, and CellAt finds nothing in the last 6 pixels.
  const int w = client_width / columns_, h = client_height / rows_;
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < columns_; ++c) cells_[static_cast<size_t>(r * columns_ + c)] = {c * w, r * h, (c + 1) * w, (r + 1) * h};
}

int CCellGridModel::CellAt(int x, int y) const {
  for (int i = 0; i < cellCount(); ++i)
    if (state(i) != kCellEmpty && cell(i).Contains(x, y)) return i;
  return -1;
}

void CCellGridModel::SelectCell(int cell, bool keep_old) {
  if (cell < 0 || cell >= kMaxCells) return;
  // The old state goes back before the new one is saved; otherwise choosing the same cell again
  // would save the 2 of the choice as its own state.
  if (!(keep_old && cell == selected_) && selected_ >= 0 && selected_ < kMaxCells)
    states_[static_cast<size_t>(selected_)] = savedState_;
  savedState_ = states_[static_cast<size_t>(cell)];
  states_[static_cast<size_t>(cell)] = 2;
  selected_ = cell;
}

bool CCellGridModel::PickCell(int cell) {
  if (cell < 0 || cell >= cellCount()) return false;
  // The old cell becomes 1 whatever it was before, and savedState_ plays no part. This comes
  // before the 2 is written, so picking the same cell again still ends at 2.
  if (selected_ >= 0 && selected_ < kMaxCells) states_[static_cast<size_t>(selected_)] = 1;
  states_[static_cast<size_t>(cell)] = 2;
  selected_ = cell;
  return true;
}

bool CCellGridModel::ToggleCollected(int cell) {
  const auto it = std::find(collected_.begin(), collected_.end(), cell);
  if (it != collected_.end()) {
    collected_.erase(it);
    return false;
  }
  collected_.push_back(cell);
  return true;
}

void SetUpCalendar(CCellGridModel& grid) {
  grid.SetGrid(-32, "MS Sans Serif", 7, 6);
  const std::array<ColorRef, 8> fill = {0x777777, 0xC6C6C6, 0xBB8A8C, 0xB47A30,
                                        0x00FFFF, 0xFF00FF, 0x00FF00, 0xFFFFFF};
  const std::array<ColorRef, 8> text = {0xFFFFFF, 0, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  const std::array<ColorRef, 8> border = {};
  grid.SetColors(text, fill, border, 3);
}

void FillMonth(CCellGridModel& grid, int year, int month, const MonthMarks& marks) {
  const MonthMetrics m = MonthMetricsOf(year, month);
  std::array<uint8_t, CCellGridModel::kMaxCells> states{};
  for (int cell = 0; cell < 42; ++cell) grid.SetCellText("", cell);
  for (int d = 1; d <= m.days; ++d) {
    // With the 1st on a Thursday (4), day 1 goes to cell 4 and day 31 to cell 34; the latest
    // possible cell is 6 + 31 - 1 = 36, within the 42.
    const int cell = m.firstWeekday + d - 1;
    grid.SetCellText(std::to_string(d), cell);
    states[static_cast<size_t>(cell)] = kCellDay;
  }
  if (marks.year == year && month >= 1 && month <= 12 && marks.months[month - 1]) {
    for (int d = 1; d <= m.days; ++d)
      if (marks.days[d - 1]) states[static_cast<size_t>(m.firstWeekday + d - 1)] = kCellMarked;
  }
  grid.SetDayRange(m.firstWeekday, m.days);
  // This replaces the states of all 100 cells, so the mark of a chosen cell goes too.
  grid.SetStates(states);
}

}  // namespace dvr::search
