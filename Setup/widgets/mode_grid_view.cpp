/*
 * Paints a grid of coloured, labelled cells and turns a mouse drag into a range of cells. Text and
 * colours sit in flat row-by-row arrays addressed through Index, while pixel positions are summed
 * from the column widths and row heights whenever they are needed. A press sets both ends of the
 * range and a drag moves the far end. The signals carry just the button, so a receiver reads Row,
 * Col, RowSel and ColSel to learn the range.
 */
#include "mode_grid_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace dvr::setup {

CModeGridView::CModeGridView(QWidget* parent, int rows, int cols, int fixed_rows, int fixed_cols)
    : QWidget(parent),
      rows_(rows),
      cols_(cols),
      fixedRows_(fixed_rows),
      fixedCols_(fixed_cols),
      widths_(size_t(cols), 30),
      heights_(size_t(rows), 30),
      text_(size_t(rows * cols)),
      colour_(size_t(rows * cols), QColor(0xFA, 0xFA, 0xFA)),
      row_(fixed_rows),
      col_(fixed_cols),
      rowSel_(fixed_rows),
      colSel_(fixed_cols) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (r < fixed_rows || c < fixed_cols) colour_[Index(r, c)] = QColor(0xD4, 0xD0, 0xC8);
}

void CModeGridView::SetColumnWidth(int col, int px) {
  widths_[size_t(col)] = px;
  update();
}
void CModeGridView::SetRowHeight(int row, int px) {
  heights_[size_t(row)] = px;
  update();
}
void CModeGridView::SetText(int row, int col, const QString& text) {
  text_[Index(row, col)] = text;
  update();
}
void CModeGridView::SetCellColour(int row, int col, QColor colour) {
  colour_[Index(row, col)] = colour;
  update();
}
void CModeGridView::SetCellColourRef(int row, int col, uint32_t c) {
  // Shifts bind tighter than &, so 0x000080FF gives red 255, green 128 and blue 0.
  SetCellColour(row, col, QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)));
}

int CModeGridView::Left(int col) const {
  int x = 0;
  for (int c = 0; c < col; ++c) x += widths_[size_t(c)];
  return x;
}
int CModeGridView::Top(int row) const {
  int y = 0;
  for (int r = 0; r < row; ++r) y += heights_[size_t(r)];
  return y;
}

QPoint CModeGridView::CellCentre(int row, int col) const {
  return {Left(col) + widths_[size_t(col)] / 2, Top(row) + heights_[size_t(row)] / 2};
}

// Returns the column as x and the row as y. With 30 pixel columns and one fixed column, x = 65
// passes the edges at 30 and 60 and gives column 2, while x = 10 finds column 0 and is raised to
// 1. A point beyond the last edge keeps the starting value, the last column.
QPoint CModeGridView::CellAt(QPoint p) const {
  int col = cols_ - 1, row = rows_ - 1;
  for (int c = 0, x = 0; c < cols_; x += widths_[size_t(c)], ++c)
    if (p.x() < x + widths_[size_t(c)]) {
      col = c;
      break;
    }
  for (int r = 0, y = 0; r < rows_; y += heights_[size_t(r)], ++r)
    if (p.y() < y + heights_[size_t(r)]) {
      row = r;
      break;
    }
  // The inner min keeps the result inside a grid whose rows or columns are all fixed.
  return {std::max(col, std::min(fixedCols_, cols_ - 1)), std::max(row, std::min(fixedRows_, rows_ - 1))};
}

void CModeGridView::mousePressEvent(QMouseEvent* e) {
  const QPoint cell = CellAt(e->position().toPoint());
  // Stored before MouseDown goes out, so a receiver already reads the new cell.
  row_ = rowSel_ = cell.y();
  col_ = colSel_ = cell.x();
  held_ = true;
  update();
  emit MouseDown(e->button());
}

void CModeGridView::mouseMoveEvent(QMouseEvent* e) {
  if (!held_) return;
  const QPoint cell = CellAt(e->position().toPoint());
  rowSel_ = cell.y();
  colSel_ = cell.x();
  update();
}

void CModeGridView::mouseReleaseEvent(QMouseEvent* e) {
  held_ = false;
  emit MouseUp(e->button());
}

void CModeGridView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < cols_; ++c) {
      // One pixel less each way lets the grey background show through as grid lines.
      QRect cell(Left(c), Top(r), widths_[size_t(c)] - 1, heights_[size_t(r)] - 1);
      p.fillRect(cell, colour_[Index(r, c)]);
      if (!text_[Index(r, c)].isEmpty()) {
        p.setPen(Qt::black);
        p.drawText(cell, Qt::AlignCenter, text_[Index(r, c)]);
      }
    }
  // The selection while a button is held.
  if (held_) {
    // A drag up or to the left puts the end before the start, so the corners are sorted.
    const int r0 = std::min(row_, rowSel_), r1 = std::max(row_, rowSel_);
    const int c0 = std::min(col_, colSel_), c1 = std::max(col_, colSel_);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(Left(c0), Top(r0), Left(c1 + 1) - Left(c0) - 1, Top(r1 + 1) - Top(r0) - 1));
  }
}

}  // namespace dvr::setup
