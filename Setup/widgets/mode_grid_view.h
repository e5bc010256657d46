#pragma once
// A small grid of coloured cells painted by dragging, for the schedule and
// auto backup pages: fixed header rows and columns, a current cell (where a
// button went down) and the selection's end (where the pointer is while it
// is held), per-cell background colours, and the button press and release.
#include <QColor>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace dvr::setup {

class CModeGridView : public QWidget {
  Q_OBJECT
 public:
  CModeGridView(QWidget* parent, int rows, int cols, int fixed_rows, int fixed_cols);

  // Sizes in pixels.
  void SetColumnWidth(int col, int px);
  void SetRowHeight(int row, int px);
  void SetText(int row, int col, const QString& text);
  void SetCellColour(int row, int col, QColor colour);
  // 0x00BBGGRR.
  void SetCellColourRef(int row, int col, uint32_t colourref);
  QColor cellColour(int row, int col) const { return colour_[Index(row, col)]; }
  QString text(int row, int col) const { return text_[Index(row, col)]; }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int Row() const { return row_; }
  int Col() const { return col_; }
  int RowSel() const { return rowSel_; }
  int ColSel() const { return colSel_; }
  // The centre of a cell, for tests and tools that click it.
  QPoint CellCentre(int row, int col) const;

 signals:
  void MouseDown(Qt::MouseButton button);
  void MouseUp(Qt::MouseButton button);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  size_t Index(int row, int col) const { return size_t(row * cols_ + col); }
  // The cell under a point, clamped into the movable cells.
  QPoint CellAt(QPoint p) const;
  int Left(int col) const;
  int Top(int row) const;

  int rows_, cols_, fixedRows_, fixedCols_;
  std::vector<int> widths_, heights_;
  std::vector<QString> text_;
  std::vector<QColor> colour_;
  int row_, col_, rowSel_, colSel_;
  bool held_ = false;
};

}  // namespace dvr::setup
