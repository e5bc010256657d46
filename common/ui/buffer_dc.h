#pragma once
// Flicker-free drawing: everything between construction and destruction goes
// into a memory picture of the clip rectangle, copied to the target at the
// end. A printer target is drawn on directly.
#include <QPainter>
#include <QPixmap>
#include <optional>

namespace dvr::ui {

class CBufferDC {
 public:
  CBufferDC(QPainter* target, const QRect& clip);
  ~CBufferDC();
  CBufferDC(const CBufferDC&) = delete;
  CBufferDC& operator=(const CBufferDC&) = delete;

  // Draw here, in the target's coordinates.
  QPainter& painter() { return memory_ ? *memoryPainter_ : *target_; }
  bool memory() const { return memory_; }

 private:
  QPainter* target_;
  QRect clip_;
  bool memory_ = false;
  QPixmap pixmap_;
  std::optional<QPainter> memoryPainter_;
};

}  // namespace dvr::ui
