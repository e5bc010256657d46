/*
 * Keeps the hover state from mouse move and leave notices, turns a button's flags into a picture
 * number, and cuts the strip that such numbers index.
 */
#include "ui/hover_strip.h"

#include "ui/skin_bitmap.h"

namespace dvr::ui {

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
  // After a move from A straight to B, tracked_ is B, so A's late leave is ignored and hovering
  // stays on.
  if (window != tracked_) return;
  hovering_ = false;
  tracked_ = nullptr;
}

int HoverImageIndex(bool enabled, bool latched, int latchedValue, bool hover, bool pressed) {
  // The order decides: a disabled latched button shows 2 even when latchedValue is 0, and an
  // unlatched one pressed without hover shows 0.
  if (!enabled && latched) return 2;
  if (!enabled) return 3;
  if (latched && latchedValue != 0) return 2;
  if (hover && pressed) return 2;
  if (hover) return 1;
  return 0;
}

std::vector<QPixmap> CutStrip(const QImage& strip, int width, int height, int count) {
  if (strip.isNull() || width <= 0 || height <= 0 || count <= 0 || strip.width() < count * width ||
      strip.height() < height)
    return {};
  QPixmap keyed = KeyedPixmap(strip);
  std::vector<QPixmap> pictures;
  pictures.reserve(count);
  for (int i = 0; i < count; ++i) pictures.push_back(keyed.copy(i * width, 0, width, height));
  return pictures;
}

}  // namespace dvr::ui
