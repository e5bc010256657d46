#pragma once
// The weekly hour grid that the schedule and auto backup pages paint with the
// mouse: a working copy of 7 days x 24 hours (cell (d + 1, h + 1) is day d,
// hour h; row 0 and column 0 are the headers), the copy whose colours the
// grid shows, and the rectangle of the last drag.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dvr::setup {

inline constexpr int kGridRows = 8;   // header + 7 days
inline constexpr int kGridCols = 25;  // header + 24 hours

struct GridCell {
  int row = 0;
  int col = 0;
  uint8_t value = 0;
  bool operator==(const GridCell&) const = default;
};

class ModeGrid {
 public:
  // All cells zero, as shown.
  void Clear();
  // The working cells from a 168-byte week (day x 24 + hour).
  void Load(const uint8_t* week);
  void Store(uint8_t* week) const;

  // Any button down: the drag starts at the grid's current cell.
  void Press(int row, int col);
  // Left button up with the selection's end: every cell of the rectangle
  // between the press and the end (both included, either direction; rows
  // limited to 7 and columns to 24) takes `value`.
  void Paint(int row_sel, int col_sel, uint8_t value);
  // The cells whose working value differs from the shown one, which is then
  // brought up to date: the caller recolours them.
  std::vector<GridCell> TakeChanged();

  uint8_t at(int row, int col) const { return cells_[size_t(row)][size_t(col)]; }
  uint8_t shownAt(int row, int col) const { return shown_[size_t(row)][size_t(col)]; }
  int anchorRow() const { return anchorRow_; }
  int anchorCol() const { return anchorCol_; }

 private:
  using Cells = std::array<std::array<uint8_t, kGridCols>, kGridRows>;
  Cells cells_{}, shown_{};
  int anchorRow_ = 0, anchorCol_ = 0;
};

// The grid's row headers, Sunday first, in UTF-8 for the language (0-13). The
// USB capture box's pages use the English ones except in Russian.
std::array<std::string, 7> DayHeaders(int language, bool usb_box);
// "%2d" of 0..23.
std::array<std::string, 24> HourHeaders();

}  // namespace dvr::setup
