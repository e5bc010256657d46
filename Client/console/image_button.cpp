/*
 * Paints a button from four pictures cut out of one strip and reports its mouse presses and
 * releases to a callback. CreateImageList must set the picture size before AddStrip cuts the
 * strip; LoadStateBitmaps does both in that order. Until that succeeds ready_ stays false and
 * nothing is painted. The mouse handlers keep the on/off state and call Notify, whose mode decides
 * which buttons are reported.
 */
#include "console/image_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "console/qt_image.h"

namespace dvr::client {

CImageButton::CImageButton(int controlId, QWidget* parent) : QAbstractButton(parent), id_(controlId) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover, true);
}

bool CImageButton::LoadStateBitmaps(const SkinTableRow& row, const CSkinResource* module) {
  if (!module || !CreateImageList(4, row.width, row.height)) return false;
  return AddStrip(ToQImage(module->LoadBitmap(row.bitmapId))) == 4;
}

// Forgets the old pictures first, so a call with a bad size leaves the button blank and AddStrip
// answering -1.
bool CImageButton::CreateImageList(int count, int cx, int cy) {
  images_ = {};
  ready_ = false;
  imageCount_ = 0;
  if (count <= 0 || cx <= 0 || cy <= 0) return false;
  imageCount_ = count;
  imageSize_ = QSize(cx, cy);
  return true;
}

int CImageButton::AddStrip(const QImage& strip) {
  if (imageCount_ == 0 || strip.isNull()) return -1;
  // The strip always counts as four pictures, whatever its width.
  std::vector<QPixmap> cut = ui::CutStrip(strip, imageSize_.width(), imageSize_.height(), 4);
  if (cut.empty()) return -1;
  for (size_t i = 0; i < 4; ++i) images_[i] = cut[i];
  // Only a list created for four pictures becomes paintable; with another count AddStrip still
  // returns 4 but ready_ stays false.
  if (imageCount_ == 4) ready_ = true;
  update();
  return 4;
}

void CImageButton::SetState(bool checkable, bool checked) {
  checkable_ = checkable;
  checked_ = checked;
  update();
}

void CImageButton::SetNotify(NotifyFn notify, uint8_t mode) {
  notify_ = std::move(notify);
  mode_ = mode;
}

int CImageButton::ShownImage() const {
  return ui::HoverImageIndex(isEnabled(), checkable_, checked_, tracker_.IsHovering(), isDown());
}

void CImageButton::paintEvent(QPaintEvent*) {
  if (!ready_) return;
  QPainter p(this);
  p.drawPixmap(0, 0, images_[static_cast<size_t>(ShownImage())]);
}

void CImageButton::enterEvent(QEnterEvent* e) {
  // Repaints only when the tracker reports a change.
  if (tracker_.OnMouseMove(this)) update();
  QAbstractButton::enterEvent(e);
}

void CImageButton::leaveEvent(QEvent* e) {
  tracker_.OnMouseLeave(this);
  update();
  QAbstractButton::leaveEvent(e);
}

void CImageButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    buttonDown_ = true;
    QAbstractButton::mousePressEvent(e);
    Notify(1, 1);
  } else if (e->button() == Qt::RightButton) {
    QAbstractButton::mousePressEvent(e);
    // The base class reacts to the left button alone, so this flag is what remembers a right press
    // for the release.
    buttonDown_ = true;
    Notify(2, 1);
  } else {
    QAbstractButton::mousePressEvent(e);
  }
}

void CImageButton::mouseReleaseEvent(QMouseEvent* e) {
  const Qt::MouseButton b = e->button();
  // The click is handled first (the base emits clicked()), then the toggle.
  QAbstractButton::mouseReleaseEvent(e);
  if (b != Qt::LeftButton && b != Qt::RightButton) return;
  // The toggle needs a press that began here and a release inside the button; dragging off before
  // letting go keeps the old state.
  if (rect().contains(e->position().toPoint()) && buttonDown_) ToggleCheck();
  buttonDown_ = false;
  Notify(b == Qt::LeftButton ? 1 : 2, 0);
}

void CImageButton::ToggleCheck() {
  if (!checkable_) return;
  checked_ = !checked_;
  update();
}

void CImageButton::Notify(uint8_t button, uint8_t pressed) {
  if (!notify_) return;
  // Mode 1 reports both buttons, modes 2 to 4 the left one only, and any other mode, such as the
  // initial 0, nothing.
  const bool send = mode_ == 1 || ((mode_ == 2 || mode_ == 3 || mode_ == 4) && button == 1);
  // For example, a left press in mode 2 sends 0x02010100, and a right release in mode 1 sends
  // 0x01000200.
  if (send) notify_(id_, uint32_t(mode_) << 24 | uint32_t(pressed) << 16 | uint32_t(button) << 8);
}

}  // namespace dvr::client
