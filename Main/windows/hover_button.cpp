/*
 * Draws a button as one of four pictures, chosen at paint time from the enabled, latched, hover
 * and pressed states. Place looks up a layout record, sets the geometry and lets BuildImages cut
 * the strip. Mouse and latch changes only alter state and request a repaint.
 */
#include "hover_button.h"

#include <QEnterEvent>
#include <QPainter>

#include "ui/skin_bitmap.h"

namespace dvr::console {

CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
}

bool CHoverButton::BuildImages(const std::filesystem::path& folder, const ButtonLayoutRecord& r) {
  // Cleared first, so a failed load leaves a button that paints nothing instead of one with old or
  // partial pictures.
  ready_ = false;
  images_ = {};
  std::vector<QPixmap> pictures = ui::CutStrip(ui::LoadResourceBitmap(folder, r.bitmap), r.width, r.height, 4);
  if (pictures.size() != 4) return false;
  for (int i = 0; i < 4; ++i) images_[i] = pictures[i];
  ready_ = true;
  update();
  return true;
}

bool CHoverButton::Place(const std::filesystem::path& folder, int record) {
  ButtonLayoutRecord r{};
  if (!CButtonLayout::GetRecord(record, &r)) return false;
  // The geometry is set before the pictures load, so when BuildImages fails the button has already
  // moved; an unknown record changes nothing.
  setGeometry(r.x, r.y, r.width, r.height);
  return BuildImages(folder, r);
}

void CHoverButton::SetLatched(bool latched, int value) {
  latched_ = latched;
  latchedValue_ = value;
  update();
}

int CHoverButton::ShownImage() const {
  // The result indexes images_ directly, so it has to stay within 0 to 3.
  return HoverImageIndex(isEnabled(), latched_, latchedValue_, tracker_.IsHovering(), isDown());
}

void CHoverButton::paintEvent(QPaintEvent*) {
  if (!ready_) return;
  QPainter p(this);
  p.drawPixmap(0, 0, images_[ShownImage()]);
}

void CHoverButton::enterEvent(QEnterEvent* e) {
  if (tracker_.OnMouseMove(this)) update();
  QAbstractButton::enterEvent(e);
}

void CHoverButton::leaveEvent(QEvent* e) {
  tracker_.OnMouseLeave(this);
  update();
  QAbstractButton::leaveEvent(e);
}

}  // namespace dvr::console
