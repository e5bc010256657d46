#pragma once
// A slider drawn over a skin: the parent's pixels under it are taken once and
// shown through everywhere but the groove and the handle.
#include <QPixmap>
#include <QSlider>

namespace dvr::ui {

class CSkinSlider : public QSlider {
  Q_OBJECT
 public:
  explicit CSkinSlider(QWidget* parent = nullptr);
  bool hasSnapshot() const { return !snapshot_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void TakeSnapshot();
  QPixmap snapshot_;
};

}  // namespace dvr::ui
