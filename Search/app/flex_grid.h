#pragma once
// The camera-hour, minute and second grids: rows and columns of coloured
// cells with a text each, sized in twips, reporting clicks and double-clicks.
#include <QTableWidget>

#include "month_calendar.h"

namespace dvr::search {

class CFlexGrid : public QTableWidget {
  Q_OBJECT
 public:
  explicit CFlexGrid(QWidget* parent);
  // Rows x columns, each row `row_twips` high and each column `column_twips`
  // wide (15 twips to a pixel).
  void SetUp(int rows, int columns, int row_twips, int column_twips);
  void SetCell(int row, int column, ColorRef background, const QString& text = {});
  ColorRef CellColor(int row, int column) const;
};

}  // namespace dvr::search
