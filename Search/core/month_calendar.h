#pragma once
// The month calendar: a 7 x 6 grid of day cells over the cell-grid model,
// filled from the month marks; and the cell grid itself (layout, states,
// colours, the chosen cell and the Ctrl+click collection), apart from drawing.
#include <array>
#include <cstdint>
#include <list>
#include <string>

#include "day_search.h"

namespace dvr::search {

struct MonthMetrics {
  int firstWeekday = 0;  // 0 Sunday .. 6 Saturday
  int days = 0;          // 28..31
};
MonthMetrics MonthMetricsOf(int year, int month);

// The month after / before (December -> January of the next year).
void NextMonth(int* year, int* month);
void PreviousMonth(int* year, int* month);

struct CellRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Colour values are COLORREF (0x00BBGGRR).
using ColorRef = uint32_t;

class CCellGridModel {
 public:
  static constexpr int kMaxCells = 100;
  static constexpr int kStates = 8;

  void SetGrid(int font_height, std::string face, int columns, int rows);
  void SetColors(const std::array<ColorRef, kStates>& text, const std::array<ColorRef, kStates>& fill,
                 const std::array<ColorRef, kStates>& border, int border_width);
  void SetStates(const std::array<uint8_t, kMaxCells>& states) { states_ = states; }
  void SetCellText(std::string text, int cell);
  void SetDayRange(int first_day_cell, int day_count);
  // Cell width and height from the client size (integer divisions).
  void LayoutCells(int client_width, int client_height);

  // The first cell under the point that is not empty (state 0), or -1.
  int CellAt(int x, int y) const;
  // Day of a cell (cell - first day cell + 1); 0 or less for cells before day 1.
  int DayOfCell(int cell) const { return cell - firstDayCell_ + 1; }
  // Gives the previously chosen cell its saved state back (unless `keep_old`
  // and it is the same cell) and marks `cell` chosen (state 2).
  void SelectCell(int cell, bool keep_old);

  // Mode 1 (select by clicking and dragging): `cell` becomes the chosen cell,
  // the previously chosen one state 1 and `cell` state 2. False, nothing
  // changed, for a cell out of the grid.
  bool PickCell(int cell);

  // Ctrl+click collection: adds the cell, or removes it when it is already
  // collected. Returns true when it was added.
  bool ToggleCollected(int cell);
  void ClearMultiSelection() { collected_.clear(); }
  const std::list<int>& collected() const { return collected_; }

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int cellCount() const { return columns_ * rows_; }
  const CellRect& cell(int i) const { return cells_[static_cast<size_t>(i)]; }
  const std::string& text(int i) const { return texts_[static_cast<size_t>(i)]; }
  uint8_t state(int i) const { return states_[static_cast<size_t>(i)]; }
  ColorRef textColor(int i) const { return text_[state(i) % kStates]; }
  ColorRef fillColor(int i) const { return fill_[state(i) % kStates]; }
  ColorRef borderColor(int i) const { return border_[state(i) % kStates]; }
  int borderWidth() const { return borderWidth_; }
  int fontHeight() const { return fontHeight_; }
  const std::string& fontFace() const { return face_; }
  int firstDayCell() const { return firstDayCell_; }
  int dayCount() const { return dayCount_; }
  int selectedCell() const { return selected_; }

 private:
  int columns_ = 0, rows_ = 0;
  int fontHeight_ = 0;
  std::string face_;
  std::array<CellRect, kMaxCells> cells_{};
  std::array<std::string, kMaxCells> texts_{};
  std::array<uint8_t, kMaxCells> states_{};
  std::array<ColorRef, kStates> text_{}, fill_{}, border_{};
  int borderWidth_ = 0;
  int firstDayCell_ = 0, dayCount_ = 0;
  int selected_ = 6;
  uint8_t savedState_ = 0;
  std::list<int> collected_;
};

// Cell states of the calendar.
inline constexpr uint8_t kCellEmpty = 0, kCellDay = 1, kCellMarked = 2;

// Sets up the day grid as the calendar uses it: "MS Sans Serif" of height
// -32, 7 x 6 cells, border width 3, and the calendar's colours.
void SetUpCalendar(CCellGridModel& grid);
// Fills the month: empty cells before day 1 and after the last day, day d in
// cell first + d - 1 with its number, marked days (state 2) from `marks`.
void FillMonth(CCellGridModel& grid, int year, int month, const MonthMarks& marks);

}  // namespace dvr::search
