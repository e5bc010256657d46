#pragma once
// The preview's placeholder on a page: with the camera's signal it paints the
// colour key (so the preview shows there), without it the loss picture.
#include <QWidget>

#include "dib_picture.h"
#include "preview_compositor.h"

namespace dvr::setup {

class CLossPicture : public QWidget {
  Q_OBJECT
 public:
  // `usb`: the USB capture box has no loss report; its picture always shows.
  CLossPicture(QWidget* parent, CPreviewCompositor* preview, LossPictureSource* loss, bool usb);
  void SetSignal(bool on);
  bool signal() const { return signal_; }
  // Placeholder at (182, 332) 352 x 240 (NTSC) or (182, 308) 352 x 288 (PAL).
  void PlaceForStandard(bool ntsc);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  CPreviewCompositor* preview_;
  LossPictureSource* loss_;
  const bool usb_;
  bool signal_ = false;
};

// The board view: a window over the pages' placeholder that shows the
// preview while the previewed camera has a signal, and lets the page show
// through otherwise.
class CBoardViewWidget : public QWidget {
  Q_OBJECT
 public:
  CBoardViewWidget(QWidget* parent, CPreviewCompositor* preview, std::function<bool()> showsPicture);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  CPreviewCompositor* preview_;
  std::function<bool()> showsPicture_;
};

}  // namespace dvr::setup
