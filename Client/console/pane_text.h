#pragma once
// The texts drawn over the pictures (a pane's date and its names): each is
// drawn once, with its shadow, into a transparent picture that is then only
// laid onto the panes. A new picture comes every frame, the texts seldom
// change: laying a kept picture costs far less than drawing text again.
#include <QHash>
#include <QImage>
#include <QRect>
#include <QString>

namespace dvr::client {

class CPaneTexts {
 public:
  // The text's picture for a box of `box`'s size, placed by `flags` (Qt
  // alignment), in the pane texts' font and colours, shadow included: one
  // pixel wider and taller than the box, premultiplied.
  const QImage& Picture(const QString& text, const QSize& box, int flags);
  size_t kept() const { return static_cast<size_t>(kept_.size()); }

 private:
  // Texts change once a second; a short list of them is enough.
  static constexpr int kKeep = 64;
  QHash<QString, QImage> kept_;
};

// `picture` (premultiplied) laid over `target` (opaque, 32 bits a pixel) with its
// top-left at `at`; whatever falls outside `target` is left out.
void LayOver(QImage* target, const QPoint& at, const QImage& picture);

}  // namespace dvr::client
