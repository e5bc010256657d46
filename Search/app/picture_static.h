#pragma once
// The picture area: the last picture the playback handed over (grey before
// any), with the search program's hand cursors; it tells its window where
// the mouse is and whether the picture is being dragged.
#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QWidget>
#include <filesystem>

namespace dvr::search {

class CPictureStatic : public QWidget {
  Q_OBJECT
 public:
  CPictureStatic(QWidget* parent, const std::filesystem::path& folder);
  bool dragging() const { return dragging_; }
  QPoint downPoint() const { return down_; }
  QPoint upPoint() const { return up_; }
  // The picture to paint from now on.
  void SetImage(const QImage& image);
  const QImage& image() const { return image_; }

 signals:
  // The mouse moved, was pressed or let go over the picture.
  void mouseState(bool dragging, QPoint at);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  QCursor open_, closed_;
  bool dragging_ = false;
  QPoint down_, up_;
  QImage image_;
};

}  // namespace dvr::search
