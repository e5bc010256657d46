/*
 * Turns bottom-up 24-bit rows into a QImage for painting, and builds a region's border by set
 * arithmetic on QRegion.
 */
#include "dib_draw.h"

#include <QImage>

int WM_DrawDibBits(QPainter& painter, const DibInfo& info, const uint8_t* bits, size_t size, const QRect& source,
                   const QRect& destination) {
  if (!bits || info.width <= 0 || info.height <= 0 || source.isEmpty() || destination.isEmpty()) return 0;
  // Rounds a row up to 4 bytes: width 5 gives 15 + 3 = 18, masked to 16.
  const size_t stride = (static_cast<size_t>(info.width) * 3 + 3) & ~size_t{3};
  // Dividing avoids the overflow that stride * height could cause.
  if (size / stride < static_cast<size_t>(info.height)) return 0;
  // This QImage only wraps the caller's bytes; the flip below makes the top-down picture that
  // `source` refers to.
  const QImage bottomUp(bits, info.width, info.height, static_cast<qsizetype>(stride), QImage::Format_BGR888);
  const QImage picture = bottomUp.mirrored(false, true);
  if (source.size() == destination.size()) {
    painter.drawImage(destination.topLeft(), picture, source);
  } else {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(destination, picture, source);
    painter.restore();
  }
  return info.height;
}

namespace dvr::markscope {

QRegion ToQRegion(const CWaterMarkRegion& region) {
  QRegion out;
  for (const wm::WmRect& r : region.rects())
    if (r.right > r.left && r.bottom > r.top) out += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  return out;
}

void FrameRegion(QPainter& painter, const QRegion& region, const QColor& colour, int width, int height) {
  // A pixel is inner only if the pixels `width` left and right and `height` above and below are
  // also in the region; a 10x10 square with 2 and 2 keeps its middle 6x6.
  const QRegion inner = region & region.translated(width, 0) & region.translated(-width, 0) &
                        region.translated(0, height) & region.translated(0, -height);
  for (const QRect& r : region - inner) painter.fillRect(r, colour);
}

}  // namespace dvr::markscope
