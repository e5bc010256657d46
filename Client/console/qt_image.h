#pragma once
// Pictures of the checked BMP reader as Qt images, and colours as Qt colours.
#include <QColor>
#include <QImage>
#include <QRect>

#include "bmp/bmp_file.h"
#include "util/colorref.h"
#include "viewer/pane_slot.h"

namespace dvr::client {

inline QImage ToQImage(const bmp::BmpImage& image) {
  if (image.empty()) return {};
  QImage out(image.width, image.height, QImage::Format_RGB32);
  for (int y = 0; y < image.height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < image.width; ++x) line[x] = image.at(x, y);
  }
  return out;
}

inline QColor FromColorref(COLORREF c) { return QColor::fromRgb(ColorrefToArgb(c)); }

inline QRect ToQRect(const PaneRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

}  // namespace dvr::client
