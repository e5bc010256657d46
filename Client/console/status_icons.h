#pragma once
// The connection and recording indicators of the main window and the event
// marks of the panes: the viewer's own 24 x 24 pictures (magenta transparent).
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <array>
#include <filesystem>
#include <vector>

class QPainter;

namespace dvr::client {

class CStatusIcons {
 public:
  static constexpr QPoint kConnectionAt{935, 184};
  static constexpr QPoint kRecordingAt{961, 184};

  explicit CStatusIcons(const std::filesystem::path& folder) : folder_(folder) { Load(); }
  bool Load();
  void Unload();
  bool loaded() const { return loaded_; }

  // Each draws into the window's memory picture and returns the rectangle to
  // repaint (empty when nothing was drawn).
  QRect DrawConnection(QImage* dc, int image) const;
  QRect DrawRecording(QImage* dc, int image) const;
  QRect DrawAt(QImage* dc, const QRect& rect, int mark) const;
  // Event mark `mark` at the rectangle's top-left with an open painter.
  bool DrawMark(QPainter& p, const QRect& rect, int mark) const;

 private:
  QRect DrawFrom(const std::vector<QPixmap>& list, QImage* dc, QPoint at, int image) const;

  std::filesystem::path folder_;
  std::vector<QPixmap> connection_, recording_;
  std::array<std::vector<QPixmap>, 6> marks_;
  bool loaded_ = false;
};

}  // namespace dvr::client
