/*
 * Shows the preview surface's frames inside the widgets that paint the colour key. Frame notices
 * and Express steps are queued to this object's thread, where Place works out the screen rectangle
 * and Refresh converts the latest frame and asks the key widgets to repaint. Those widgets call
 * PaintKey, which draws from the stored position and picture. Without either of them the result is
 * black.
 */
#include "preview_compositor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include "yuv/uyvy_rgb.h"

namespace dvr::setup {

CPreviewCompositor::CPreviewCompositor(CPreviewSurface& surface, QObject* parent) : QObject(parent), surface_(surface) {
  // Pump threads only post here; the posted call is dropped once we are gone.
  surface_.SetFrameNotice([this] {
    QMetaObject::invokeMethod(this, &CPreviewCompositor::OnFrameNotice, Qt::QueuedConnection);
  });
}

CPreviewCompositor::~CPreviewCompositor() { express_.Stop(); }

void CPreviewCompositor::SetDestination(QWidget* placeholder) {
  destination_ = placeholder;
  Place();
}

// Held through QPointer, so a destroyed widget turns null and is skipped by the loops over this
// list.
void CPreviewCompositor::AddKeyWidget(QWidget* widget) { keyWidgets_.emplace_back(widget); }

QRegion CPreviewCompositor::OtherKeyWidgets(const QWidget* widget) const {
  QRegion covered;
  if (widget == nullptr) return covered;
  for (const QPointer<QWidget>& w : keyWidgets_)
    if (w && w != widget && w->isVisible())
      covered += QRect(widget->mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->size());
  return covered;
}

void CPreviewCompositor::SetExpress(bool on, Clock* clock) {
  if (!on) {
    express_.Stop();
    return;
  }
  // The update thread only asks; one renewal at a time waits here.
  express_.Start(
      kOverlayUpdateStep,
      [this] {
        // exchange returns the old value, so only the step that finds no renewal pending posts
        // one; a slow interface thread does not collect a queue of them.
        if (!expressPending_.exchange(true))
          QMetaObject::invokeMethod(this, &CPreviewCompositor::OnExpressStep, Qt::QueuedConnection);
      },
      clock);
}

void CPreviewCompositor::OnExpressStep() {
  // Cleared before the work, so a step arriving during it can queue the next renewal. Left set, it
  // would stop all later ones.
  expressPending_ = false;
  ++expressUpdates_;
  Place();
  Refresh();
}

bool CPreviewCompositor::Place() {
  // Dropped first, so each early return leaves nothing placed and PaintKey draws black.
  position_.reset();
  const int w = surface_.width(), h = surface_.height();
  if (!destination_ || !surface_.open() || w <= 0 || h <= 0) return true;
  const QPoint origin = destination_->mapToGlobal(QPoint(0, 0));
  const QScreen* screen = destination_->screen() ? destination_->screen() : QGuiApplication::primaryScreen();
  // The placing works from a corner at (0, 0). With a virtual screen starting at x = -1920, a
  // widget at -1900 is passed as 20, and the corner is added back afterwards.
  const QRect s = screen ? screen->virtualGeometry() : QRect(0, 0, 1024, 768);
  // Screen coordinates from the virtual screen's corner.
  const SurfaceRect d{origin.x() - s.x(), origin.y() - s.y(), origin.x() - s.x() + destination_->width(),
                      origin.y() - s.y() + destination_->height()};
  position_ = PositionOverlay(d, w, h, s.width(), s.height(), OverlayCaps{});
  if (!position_) return false;
  position_->destination.left += s.x();
  position_->destination.right += s.x();
  position_->destination.top += s.y();
  position_->destination.bottom += s.y();
  return true;
}

void CPreviewCompositor::OnFrameNotice() {
  Refresh();
}

void CPreviewCompositor::Refresh() {
  surface_.TakeNotice();
  uint64_t frames = 0;
  if (!surface_.Snapshot(&uyvy_, &frames)) {
    picture_ = {};
  } else {
    const int w = surface_.width(), h = surface_.height();
    // RGB32 rows have no padding, so the converter can fill the image as one run of w * h pixels.
    if (picture_.width() != w || picture_.height() != h) picture_ = QImage(w, h, QImage::Format_RGB32);
    UyvyToArgb(uyvy_.data(), w, h, reinterpret_cast<uint32_t*>(picture_.bits()));
    framesShown_ = frames;
  }
  // Covers a surface that opened after the last Place. An existing position is kept, so a moved
  // destination needs its own Place call or Express.
  if (!position_) Place();
  for (const auto& w : keyWidgets_)
    if (w && w->isVisible()) w->update();
}

void CPreviewCompositor::PaintKey(QPainter& painter, const QWidget* widget, const QRect& local) const {
  painter.fillRect(local, Qt::black);
  if (!position_ || picture_.isNull() || widget == nullptr) return;
  const SurfaceRect& src = position_->source;
  const SurfaceRect& dst = position_->destination;
  // QRect's corner points are inclusive: edges 100 and 420 give a right of 419 and a width of 320.
  const QRect dest(QPoint(dst.left, dst.top), QPoint(dst.right - 1, dst.bottom - 1));
  const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  const QRect covered = dest.intersected(local.translated(origin));
  if (covered.isEmpty()) return;
  // The part of the source that lands on `covered`, in proportion.
  const double fx = double(src.width()) / dst.width(), fy = double(src.height()) / dst.height();
  const QRectF from(src.left + (covered.left() - dst.left) * fx, src.top + (covered.top() - dst.top) * fy,
                    covered.width() * fx, covered.height() * fy);
  painter.drawImage(QRectF(covered.translated(-origin)), picture_, from);
}

}  // namespace dvr::setup
