/*
 * Reads BMP files into Qt images, finds resource bitmaps by number and makes magenta transparent
 * for button pictures. A failed read travels on as a null image and then a null pixmap, so a
 * caller can test just the final picture.
 */
#include "ui/skin_bitmap.h"

#include <QCoreApplication>

#include <cstring>

namespace dvr::ui {

std::filesystem::path SkinFolder() {
  return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
}

QImage LoadBmpImage(const std::filesystem::path& path, Status* status, bmp::BmpInfo* info) {
  bmp::BmpImage img;
  Status s = bmp::ReadBmpFile(path, &img, info);
  // Written on success too, so an old error does not linger in the caller's variable.
  if (status) *status = s;
  if (!s) return {};
  QImage out(img.width, img.height, QImage::Format_RGB32);
  // Source row y starts at pixel y * width; the target row comes from scanLine, which leaves the
  // line stride to Qt.
  for (int y = 0; y < img.height; ++y)
    std::memcpy(out.scanLine(y), img.pixels.data() + static_cast<size_t>(y) * img.width, size_t(img.width) * 4);
  return out;
}

std::filesystem::path ResourceBitmapPath(const std::filesystem::path& folder, int id) {
  return folder / "res" / (std::to_string(id) + ".bmp");
}

QImage LoadResourceBitmap(const std::filesystem::path& folder, int id) {
  return LoadBmpImage(ResourceBitmapPath(folder, id));
}

QPixmap KeyedPixmap(const QImage& image) {
  if (image.isNull()) return {};
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
    // Alpha is forced to FF before comparing, so 00FF00FF matches as well as FFFF00FF, while
    // FFFE00FF stays visible.
    for (int x = 0; x < argb.width(); ++x)
      if ((line[x] | 0xFF000000u) == kTransparentKey) line[x] = 0;
  }
  return QPixmap::fromImage(argb);
}

}  // namespace dvr::ui
