/*
 * Keeps its own copies of two versions of a picture; the setters only change state and call
 * update(), and paintEvent later draws the chosen version with the region's border on top.
 */
#include "bitmap_wnd.h"

#include <QPainter>

#include "dib_draw.h"

namespace dvr::markscope {

CBitmapWnd::CBitmapWnd(QWidget* parent) : QWidget(parent) { setObjectName("BitmapWindow"); }

void CBitmapWnd::SetImage(int width, int height, std::span<const uint8_t> stored, std::span<const uint8_t> marked,
                          const CWaterMarkRegion& region) {
  width_ = width;
  height_ = height;
  stored_.assign(stored.begin(), stored.end());
  marked_.assign(marked.begin(), marked.end());
  region_ = ToQRegion(region);
  hasImage_ = true;
  update();
}

void CBitmapWnd::ClearImage() {
  stored_.clear();
  marked_.clear();
  region_ = {};
  // Falls back to the stored version as well; SetImage leaves that choice alone, so replacing a
  // picture without clearing keeps the current view.
  hasImage_ = showMarked_ = false;
  update();
}

void CBitmapWnd::ClearRegion() {
  region_ = {};
  update();
}

void CBitmapWnd::SetShowMarked(bool on) {
  showMarked_ = on;
  update();
}

void CBitmapWnd::paintEvent(QPaintEvent*) {
  if (!hasImage_) return;
  QPainter p(this);
  const std::vector<uint8_t>& bits = showMarked_ ? marked_ : stored_;
  const QRect whole(0, 0, width_, height_);
  WM_DrawDibBits(p, {width_, height_}, bits.data(), bits.size(), whole, whole);
  FrameRegion(p, region_, QColor::fromRgb(kFrameColour), kFrameWidth, kFrameWidth);
}

}  // namespace dvr::markscope
