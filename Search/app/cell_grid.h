#pragma once
// The calendar's day cells: draws a cell-grid model and reports a
// double-clicked day and a Ctrl+clicked cell.
#include <QWidget>

#include "month_calendar.h"

namespace dvr::search {

class CCellGrid : public QWidget {
  Q_OBJECT
 public:
  CCellGrid(QWidget* parent, const CCellGridModel& model);

 signals:
  // A day (1..31) double-clicked.
  void dayDoubleClicked(int day);
  // A non-empty cell clicked with Ctrl held.
  void ctrlClicked(int cell);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  const CCellGridModel& model_;
};

// COLORREF (0x00BBGGRR) as a colour.
QColor FromColorRef(ColorRef c);

}  // namespace dvr::search
