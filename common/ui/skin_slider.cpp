#include "ui/skin_slider.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace dvr::ui {

CSkinSlider::CSkinSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

void CSkinSlider::showEvent(QShowEvent* e) {
  QSlider::showEvent(e);
  TakeSnapshot();
}

// Taken once: a later change of the picture under the slider is not seen.
void CSkinSlider::TakeSnapshot() {
  if (!snapshot_.isNull() || !parentWidget() || size().isEmpty()) return;
  QPixmap pm(size());
  pm.fill(Qt::black);
  parentWidget()->render(&pm, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
  snapshot_ = pm;
}

void CSkinSlider::paintEvent(QPaintEvent*) {
  TakeSnapshot();
  QPainter p(this);
  if (!snapshot_.isNull()) p.drawPixmap(0, 0, snapshot_);
  // Channel: a black line with a light edge so it reads on a dark skin.
  int mid = height() / 2;
  p.fillRect(QRect(4, mid - 2, width() - 8, 4), QColor(0, 0, 0));
  p.setPen(QColor(110, 120, 135));
  p.drawRect(QRect(4, mid - 2, width() - 9, 3));
  // Thumb.
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  QRect thumb(handle.center().x() - 4, 1, 9, height() - 2);
  p.setPen(QColor(20, 20, 20));
  p.setBrush(isEnabled() ? QColor(215, 220, 230) : QColor(120, 120, 120));
  p.drawRoundedRect(thumb, 2, 2);
}

}  // namespace dvr::ui
