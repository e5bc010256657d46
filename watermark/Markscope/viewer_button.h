#pragma once
// The viewer's picture buttons: 114 x 24 pictures cut from a strip (normal,
// mouse over, pressed; the flash button has a second set of three for its
// flashing state), black transparent.
#include <QAbstractButton>
#include <QPixmap>
#include <filesystem>
#include <vector>

namespace dvr::markscope {

// `count` width x height pictures from the strip's left, black keyed out;
// empty when the strip is too small.
std::vector<QPixmap> CutBlackKeyedStrip(const QImage& strip, int width, int height, int count);

class CViewerButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CViewerButton(QWidget* parent = nullptr);

  // Loads the strip of `count` pictures; false (button drawn empty) when it
  // cannot be read or is too small.
  bool LoadStrip(const std::filesystem::path& file, int count);
  // 0: the first set of pictures, 1: the second.
  void SetImageSet(int set);
  int imageSet() const { return set_; }
  // The picture drawn now (-1 when none).
  int ShownImage() const;
  bool hovering() const { return hover_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  std::vector<QPixmap> images_;
  int set_ = 0;
  bool hover_ = false;
};

}  // namespace dvr::markscope
