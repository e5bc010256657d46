/*
 * Paints the cells of a CCellGridModel and turns mouse input into signals. The model holds the
 * rectangles, colours, texts and collected cells; the widget keeps only the owner, the tag, the
 * text switch and whether a press is in progress. Hit tests go through the model's CellAt, and
 * what a hit leads to depends on the tag. No signal is emitted until SetOwner has given a live
 * owner.
 */
#include "cell_grid.h"

#include <QMouseEvent>
#include <QPainter>

namespace dvr::search {

QColor FromColorRef(ColorRef c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

CCellGrid::CCellGrid(QWidget* parent, CCellGridModel& model) : QWidget(parent), model_(model) {
  // Qt no longer erases the background with this set, so paintEvent has to cover the whole widget
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCellGrid::SetOwner(QObject* owner, int tag) {
  owner_ = owner;
  tag_ = tag;
}

void CCellGrid::SetNoTexts(bool on) {
  noTexts_ = on;
  update();
}

void CCellGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // What the cells leave over (the client size need not divide evenly).
  p.fillRect(rect(), Qt::black);
  QFont font(QString::fromStdString(model_.fontFace()));
  font.setPixelSize(std::abs(model_.fontHeight()));
  p.setFont(font);
  const int bw = model_.borderWidth();
  for (int i = 0; i < model_.cellCount(); ++i) {
    const CellRect& c = model_.cell(i);
    const QRect r(c.left, c.top, c.right - c.left, c.bottom - c.top);
    p.fillRect(r, FromColorRef(model_.borderColor(i)));
    // The border is what remains of the first fill: with bw 1, a 20 by 16 cell gets an 18 by 14
    // inner fill.
    p.fillRect(r.adjusted(bw, bw, -bw, -bw), FromColorRef(model_.fillColor(i)));
    const std::string& text = model_.text(i);
    if (!noTexts_ && !text.empty()) {
      p.setPen(FromColorRef(model_.textColor(i)));
      p.drawText(r, Qt::AlignCenter, QString::fromStdString(text));
    }
  }
  // Days collected with Ctrl+click: green outlines.
  p.setPen(QPen(QColor(0, 255, 0), 2));
  p.setBrush(Qt::NoBrush);
  for (int cell : model_.collected()) {
    const CellRect& c = model_.cell(cell);
    // The inset of 1 keeps the two-pixel pen, which straddles the rectangle's edge, inside the
    // cell.
    p.drawRect(QRect(c.left + 1, c.top + 1, c.right - c.left - 2, c.bottom - c.top - 2));
  }
}

void CCellGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || tag_ != kReportDays) return;
  const QPoint at = e->position().toPoint();
  const int cell = model_.CellAt(at.x(), at.y());
  if (cell < 0) return;
  const int day = model_.DayOfCell(cell);
  if (day != 0 && owner_) emit picked(day, tag_);
}

void CCellGrid::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(e);
    return;
  }
  if (tag_ == kSelectCells) pressed_ = true;  // taken, so that the drag and the release come here
  // Both tests are exact, so Ctrl with Shift, or with a second button down, is handled as a plain
  // press.
  if (e->buttons() == Qt::LeftButton && e->modifiers() == Qt::ControlModifier) {
    const QPoint at = e->position().toPoint();
    const int cell = model_.CellAt(at.x(), at.y());
    if (cell >= 0 && owner_) emit ctrlClicked(cell);
    return;
  }
  if (!pressed_) QWidget::mousePressEvent(e);
}

void CCellGrid::mouseMoveEvent(QMouseEvent* e) {
  // A plain press only sets pressed_; the selecting starts with the first move or the release.
  if (pressed_ && tag_ == kSelectCells) SelectAt(e->position().toPoint());
}

void CCellGrid::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  if (tag_ == kSelectCells) SelectAt(e->position().toPoint());
}

void CCellGrid::SelectAt(QPoint at) {
  const int cell = model_.CellAt(at.x(), at.y());
  if (cell < 0 || !model_.PickCell(cell)) return;
  update();
  if (owner_) emit picked(cell, tag_);
}

}  // namespace dvr::search
