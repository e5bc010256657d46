/*
 * Two widgets through which the preview compositor shows the live picture. Both register as key
 * widgets, and both paint through PaintKey when there is a picture to show.
 */
#include "loss_picture.h"

#include <QPainter>

namespace dvr::setup {

CLossPicture::CLossPicture(QWidget* parent, CPreviewCompositor* preview, LossPictureSource* loss, bool usb)
    : QWidget(parent), preview_(preview), loss_(loss), usb_(usb) {
  if (preview_) preview_->AddKeyWidget(this);
}

void CLossPicture::SetSignal(bool on) {
  if (signal_ == on) return;
  signal_ = on;
  update();
}

// Both places are centred on y = 452: 332 + 120 and 308 + 144.
void CLossPicture::PlaceForStandard(bool ntsc) {
  if (ntsc) setGeometry(182, 332, 352, 240);
  else setGeometry(182, 308, 352, 288);
}

void CLossPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (usb_ || signal_) {
    if (preview_) preview_->PaintKey(p, this, rect());
    else p.fillRect(rect(), Qt::black);
    return;
  }
  // If the loss picture could not be loaded, nothing is painted and the page behind shows.
  if (const CDibPicture* pic = loss_ ? loss_->Get() : nullptr) pic->Draw(p, rect());
}

CBoardViewWidget::CBoardViewWidget(QWidget* parent, CPreviewCompositor* preview, std::function<bool()> showsPicture)
    : QWidget(parent), preview_(preview), showsPicture_(std::move(showsPicture)) {
  // The view lies over the page's controls, so mouse events have to pass through to them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (preview_) preview_->AddKeyWidget(this);
}

void CBoardViewWidget::paintEvent(QPaintEvent*) {
  if (!preview_ || (showsPicture_ && !showsPicture_())) return;
  QPainter p(this);
  // As with the colour key: where a page's key widget lies (the zone editor,
  // a placeholder) the picture shows through it, under what it draws.
  p.setClipRegion(QRegion(rect()) - preview_->OtherKeyWidgets(this));
  preview_->PaintKey(p, this, rect());
}

}  // namespace dvr::setup
