#pragma once
// A grid of coloured cells with a line of text each (the calendar's day
// cells): draws a cell-grid model and tells its owner what was picked. The
// tag given with the owner also chooses how the mouse picks: tag 0 reports a
// double-clicked day, tag 1 selects cells by clicking and dragging.
#include <QPointer>
#include <QWidget>

#include "month_calendar.h"

namespace dvr::search {

class CCellGrid : public QWidget {
  Q_OBJECT
 public:
  // Mouse modes, chosen by the owner's tag.
  static constexpr int kReportDays = 0, kSelectCells = 1;

  CCellGrid(QWidget* parent, CCellGridModel& model);

  // Where notifications go, and the tag they carry; nothing is told without
  // an owner. Connect the owner to the signals below.
  void SetOwner(QObject* owner, int tag);
  // Texts are not drawn while set.
  void SetNoTexts(bool on);
  bool noTexts() const { return noTexts_; }
  int tag() const { return tag_; }

 signals:
  // A cell picked: in mode 0 a double-clicked day (1..31), in mode 1 the cell
  // selected by a press, drag or release; with the owner's tag.
  void picked(int value, int tag);
  // A non-empty cell clicked with Ctrl held.
  void ctrlClicked(int cell);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  // Mode 1: the cell under `at` (not empty) becomes the selected one.
  void SelectAt(QPoint at);

  CCellGridModel& model_;
  QPointer<QObject> owner_;
  int tag_ = 0;
  bool pressed_ = false;
  bool noTexts_ = false;
};

// COLORREF (0x00BBGGRR) as a colour.
QColor FromColorRef(ColorRef c);

}  // namespace dvr::search
