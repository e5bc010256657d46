#pragma once
// Drawing the library's pictures: 24-bit rows stored bottom up (blue, green,
// red; rows padded to 4 bytes), and the frame of a changed region.
#include <QColor>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <cstddef>
#include <cstdint>

#include "VelMarWaterMark0100/wm_region.h"

struct DibInfo {
  int width = 0;
  int height = 0;
};

// Draws the `source` part of the picture (top-down coordinates) into
// `destination`: copied when both have one size, else stretched without
// smoothing. Answers the number of rows drawn, 0 when `bits` holds fewer
// bytes than the picture's rows need or a rectangle is empty.
int WM_DrawDibBits(QPainter& painter, const DibInfo& info, const uint8_t* bits, size_t size, const QRect& source,
                   const QRect& destination);

namespace dvr::markscope {

// The region as Qt's (each rectangle's right and bottom just outside it).
QRegion ToQRegion(const CWaterMarkRegion& region);
// Paints a border `width` x `height` pixels wide along the inside of the
// region's outline.
void FrameRegion(QPainter& painter, const QRegion& region, const QColor& colour, int width, int height);

}  // namespace dvr::markscope
