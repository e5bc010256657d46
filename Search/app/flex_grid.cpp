/*
 * Shows a read-only table of coloured cells whose sizes come in twips. SetUp rebuilds the table
 * and gives each cell a white item; SetCell then changes colour and text, touching an item only
 * where something differs. The colour is also stored in the item under its own role, which is
 * where CellColor reads it back.
 */
#include "flex_grid.h"

#include <QHeaderView>

#include "cell_grid.h"

namespace dvr::search {

namespace {
constexpr int kTwipsPerPixel = 15;
constexpr int kColorRole = Qt::UserRole + 1;
}  // namespace

CFlexGrid::CFlexGrid(QWidget* parent) : QTableWidget(parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::Box);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  // Lets rows and columns get as small as SetUp asks, where the style's minimum would widen them.
  horizontalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setMinimumSectionSize(1);
  setStyleSheet("QTableWidget { gridline-color: #808080; background: white; }");
  QFont f = font();
  f.setPixelSize(10);
  setFont(f);
}

void CFlexGrid::SetUp(int rows, int columns, int row_twips, int column_twips) {
  clear();
  setRowCount(rows);
  setColumnCount(columns);
  // Rounds to the nearest pixel: 22 twips give 29 / 15 = 1, 23 give 30 / 15 = 2.
  const auto pixels = [](int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; };
  for (int r = 0; r < rows; ++r) setRowHeight(r, pixels(row_twips));
  for (int c = 0; c < columns; ++c) setColumnWidth(c, pixels(column_twips));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) SetCell(r, c, 0xFFFFFF);
}

void CFlexGrid::SetCell(int row, int column, ColorRef background, const QString& text) {
  QTableWidgetItem* it = item(row, column);
  if (!it) {
    it = new QTableWidgetItem;
    it->setTextAlignment(Qt::AlignCenter);
    setItem(row, column, it);
  }
  // A missing colour reads as 0, the same as black, so without the null test a new item would
  // never get a black background.
  if (it->data(kColorRole).toUInt() != background || it->data(kColorRole).isNull()) {
    it->setData(kColorRole, background);
    it->setBackground(FromColorRef(background));
  }
  // A null text, the default, leaves the old one in place; an empty but non-null string clears it.
  if (!text.isNull() && it->text() != text) it->setText(text);
}

ColorRef CFlexGrid::CellColor(int row, int column) const {
  const QTableWidgetItem* it = item(row, column);
  return it ? it->data(kColorRole).toUInt() : 0xFFFFFF;
}

}  // namespace dvr::search
