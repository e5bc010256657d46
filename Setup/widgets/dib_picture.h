#pragma once
// The picture a camera without signal shows ("LossCam.bmp"): a 24-bit
// uncompressed BMP with a 40-byte information header and all its pixel rows,
// checked at every load; anything else is not drawn.
#include <QImage>
#include <QPainter>
#include <filesystem>

#include "base/status.h"

namespace dvr::setup {

inline constexpr const char* kLossPictureFile = "LossCam.bmp";

class CDibPicture {
 public:
  // Loads the file; a failed load leaves nothing to draw.
  bool Load(const std::filesystem::path& path, Status* why = nullptr);
  // Drawn stretched over `target`; nothing when no picture is loaded.
  void Draw(QPainter& painter, const QRect& target) const;
  bool loaded() const { return !image_.isNull(); }
  int width() const { return image_.width(); }
  int height() const { return image_.height(); }

 private:
  QImage image_;
};

// The program's one loss picture, loaded from its folder on first use.
class LossPictureSource {
 public:
  explicit LossPictureSource(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // The picture when it loaded; null otherwise (tried once).
  const CDibPicture* Get();

 private:
  std::filesystem::path folder_;
  CDibPicture picture_;
  bool tried_ = false;
};

}  // namespace dvr::setup
