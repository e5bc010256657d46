/*
 * Collects painting in a transparent pixmap the size of the clip and copies it to the target on
 * destruction, so the target painter must outlive this object.
 */
#include "ui/buffer_dc.h"

#include <QPaintDevice>

namespace dvr::ui {

CBufferDC::CBufferDC(QPainter* target, const QRect& clip) : target_(target), clip_(clip) {
  QPaintDevice* dev = target->device();
  bool printing = dev && (dev->devType() == QInternal::Printer || dev->devType() == QInternal::Picture);
  if (printing || clip.isEmpty()) return;
  memory_ = true;
  qreal dpr = dev ? dev->devicePixelRatioF() : 1.0;
  // A 100 x 40 clip at ratio 2 gets 200 x 80 real pixels, still addressed as 100 x 40.
  pixmap_ = QPixmap(clip.size() * dpr);
  pixmap_.setDevicePixelRatio(dpr);
  pixmap_.fill(Qt::transparent);
  memoryPainter_.emplace(&pixmap_);
  memoryPainter_->setFont(target->font());
  memoryPainter_->translate(-clip.topLeft());
}

CBufferDC::~CBufferDC() {
  if (!memory_) return;
  // The painter must end before its pixmap is drawn elsewhere.
  memoryPainter_.reset();
  target_->drawPixmap(clip_.topLeft(), pixmap_);
}

}  // namespace dvr::ui
