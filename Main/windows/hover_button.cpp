#include "hover_button.h"

#include <QEnterEvent>
#include <QPainter>

#include "ui/skin_bitmap.h"

namespace dvr::console {

bool CHoverTracker::OnMouseMove(const void* window) {
  if (hovering_) {
    tracked_ = window;  // leave notice moves to the new window
    return false;
  }
  hovering_ = true;
  tracked_ = window;
  return true;
}

void CHoverTracker::OnMouseLeave(const void* window) {
  if (window != tracked_) return;
  hovering_ = false;
  tracked_ = nullptr;
}

int HoverImageIndex(bool enabled, bool latched, int latchedValue, bool hover, bool pressed) {
  if (!enabled && latched) return 2;
  if (!enabled) return 3;
  if (latched && latchedValue != 0) return 2;
  if (hover && pressed) return 2;
  if (hover) return 1;
  return 0;
}

CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
}

bool CHoverButton::BuildImages(const std::filesystem::path& folder, const ButtonLayoutRecord& r) {
  ready_ = false;
  images_ = {};
  QImage strip = ui::LoadResourceBitmap(folder, r.bitmap);
  if (strip.isNull() || r.width <= 0 || r.height <= 0 || strip.width() < 4 * r.width || strip.height() < r.height)
    return false;
  QPixmap keyed = ui::KeyedPixmap(strip);
  for (int i = 0; i < 4; ++i) images_[i] = keyed.copy(i * r.width, 0, r.width, r.height);
  ready_ = true;
  update();
  return true;
}

bool CHoverButton::Place(const std::filesystem::path& folder, int record) {
  ButtonLayoutRecord r{};
  if (!CButtonLayout::GetRecord(record, &r)) return false;
  setGeometry(r.x, r.y, r.width, r.height);
  return BuildImages(folder, r);
}

void CHoverButton::SetLatched(bool latched, int value) {
  latched_ = latched;
  latchedValue_ = value;
  update();
}

int CHoverButton::ShownImage() const {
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
