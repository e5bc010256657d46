/*
 * Loads the loss picture, accepting one BMP layout only, and draws it stretched to a target.
 * LossPictureSource keeps the single copy that its callers share by pointer.
 */
#include "dib_picture.h"

#include <cstdio>

#include "bmp/bmp_file.h"
#include "drives/drive_map.h"
#include "ui/skin_bitmap.h"

namespace dvr::setup {

bool CDibPicture::Load(const std::filesystem::path& path, Status* why) {
  // Cleared first, so a failed load does not leave the previous picture on show.
  image_ = {};
  bmp::BmpInfo info;
  Status s;
  QImage img = ui::LoadBmpImage(path, &s, &info);
  if (s && info.headerSize != bmp::kInfoHeaderSize) s = Status::Error(path.string() + ": info header is not 40 bytes");
  if (s && (info.bitCount != 24 || info.compression != 0))
    s = Status::Error(path.string() + ": not a 24-bit uncompressed picture");
  if (why) *why = s;
  if (!s) return false;
  image_ = img;
  return true;
}

void CDibPicture::Draw(QPainter& painter, const QRect& target) const {
  if (image_.isNull() || target.isEmpty()) return;
  painter.drawImage(target, image_);
}

const CDibPicture* LossPictureSource::Get() {
  if (!tried_) {
    // Set before loading, so a missing or refused file is reported once and not at every repaint.
    tried_ = true;
    Status why;
    if (!picture_.Load(FindNoCase(folder_, kLossPictureFile), &why))
      std::fprintf(stderr, "Setup: %s is not drawn: %s\n", kLossPictureFile, why.message().c_str());
  }
  return picture_.loaded() ? &picture_ : nullptr;
}

}  // namespace dvr::setup
