#pragma once
// The picture area: a grey field with the search program's hand cursors that
// tells its window when it has been erased and while it is dragged.
#include <QCursor>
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

 signals:
  // After the background was erased (WM_USER+160).
  void erased();
  // A mouse move while the picture is dragged.
  void dragged(QPoint at);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  QCursor open_, closed_;
  bool dragging_ = false;
  QPoint down_, up_;
};

}  // namespace dvr::search
