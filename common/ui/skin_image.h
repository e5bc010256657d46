#pragma once
// Whole-window background pictures read from BMP files by name.
#include <QImage>
#include <QPainter>
#include <filesystem>

#include "base/status.h"

class QWidget;

namespace dvr::ui {

// A background drawn 1:1 at the window's corner. Only files with a 40-byte
// info header are taken; a failed load keeps the picture loaded before.
class CSkinImage {
 public:
  bool Load(const std::filesystem::path& name, Status* why = nullptr);
  void Draw(QPainter& painter) const;
  bool loaded() const { return !image_.isNull(); }
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

// A picture drawn scaled (logos and similar). A failed load keeps the picture
// loaded before.
class CBmpFile {
 public:
  bool Load(const std::filesystem::path& name, Status* why = nullptr);
  // Draws the whole picture at (0, 0) scaled by `scale` (sizes cut to integers).
  void StretchTo(QPainter& painter, double scale) const;
  void DrawInto(QPainter& painter, const QRect& target) const;
  bool loaded() const { return !image_.isNull(); }
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

}  // namespace dvr::ui
