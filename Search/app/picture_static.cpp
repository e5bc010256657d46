/*
 * Paints the last image given to SetImage and reports the mouse through mouseState. A left press
 * starts a drag and swaps the open hand for the closed one, moves report the drag, and the release
 * ends it. The press and release points stay readable afterwards.
 */
#include "picture_static.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/skin_bitmap.h"

namespace dvr::search {

namespace {

// Cursor `id` of the program's pictures, its hot spot in the middle.
QCursor ResourceCursor(const std::filesystem::path& folder, int id, Qt::CursorShape fallback) {
  // A picture that can't be loaded gives a null pixmap, and the standard Qt cursor takes its
  // place.
  const QPixmap pm = ui::KeyedPixmap(ui::LoadResourceBitmap(folder, id));
  if (pm.isNull()) return QCursor(fallback);
  return QCursor(pm, pm.width() / 2, pm.height() / 2);
}

}  // namespace

CPictureStatic::CPictureStatic(QWidget* parent, const std::filesystem::path& folder)
    : QWidget(parent),
      open_(ResourceCursor(folder, 313, Qt::OpenHandCursor)),
      closed_(ResourceCursor(folder, 314, Qt::ClosedHandCursor)) {
  setCursor(open_);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPictureStatic::SetImage(const QImage& image) {
  image_ = image;
  update();
}

void CPictureStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (image_.isNull()) p.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
  else p.drawImage(0, 0, image_);
}

void CPictureStatic::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  down_ = e->position().toPoint();
  dragging_ = true;
  setCursor(closed_);
  // Sent as false although dragging_ is already set, so a receiver sees true only from the first
  // move on.
  emit mouseState(false, down_);  // the point a drag starts from
}

void CPictureStatic::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
  up_ = e->position().toPoint();
  // Cleared before the signal, so a slot that asks dragging() gets false too.
  dragging_ = false;
  setCursor(open_);
  emit mouseState(false, up_);
}

void CPictureStatic::mouseMoveEvent(QMouseEvent* e) { emit mouseState(dragging_, e->position().toPoint()); }

}  // namespace dvr::search
