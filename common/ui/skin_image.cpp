/*
 * Loads BMP pictures through LoadBmpImage and paints them with the caller's QPainter. Each Load
 * works on a local image and assigns image_ only on success, so drawing after a failed load shows
 * the earlier picture or nothing.
 */
#include "ui/skin_image.h"

#include "ui/skin_bitmap.h"

namespace dvr::ui {

bool CSkinImage::Load(const std::filesystem::path& name, Status* why) {
  bmp::BmpInfo info;
  Status s;
  QImage img = LoadBmpImage(name, &s, &info);
  // Tested only when the load itself worked, so the loader's own error reaches `why` unchanged.
  if (s && info.headerSize != bmp::kInfoHeaderSize) s = Status::Error("Bitmap info header is not 40 bytes");
  if (why) *why = s;
  if (!s) return false;
  image_ = img;
  return true;
}

void CSkinImage::Draw(QPainter& painter) const {
  if (image_.isNull()) return;
  painter.drawImage(0, 0, image_);
}

bool CBmpFile::Load(const std::filesystem::path& name, Status* why) {
  Status s;
  QImage img = LoadBmpImage(name, &s);
  if (why) *why = s;
  if (!s) return false;
  image_ = img;
  return true;
}

void CBmpFile::StretchTo(QPainter& painter, double scale) const {
  if (image_.isNull()) return;
  // A 4-pixel width at scale 0.2 is cut to 0, an empty target that DrawInto skips.
  DrawInto(painter, QRect(0, 0, static_cast<int>(image_.width() * scale), static_cast<int>(image_.height() * scale)));
}

void CBmpFile::DrawInto(QPainter& painter, const QRect& target) const {
  if (image_.isNull() || target.isEmpty()) return;
  painter.drawImage(target, image_);
}

}  // namespace dvr::ui
