#pragma once
// The live preview on the screen. The previewed channel's surface is placed at
// its destination (the PTZ page's placeholder, or the board view on the USB
// capture box; in screen coordinates); every
// widget that paints the colour key (the board view, the loss pictures) paints
// the part of the surface's picture that the destination covers instead, on
// the user-interface thread. New frames are announced by the pump (posted
// here, never waited for); with "Express" the place and the picture are also
// renewed every 30.303 ms of the reference clock, asked for by an update
// thread (posted, at most one at a time) and done here.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <atomic>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "preview_surface.h"
#include "refclock/ref_ticker.h"
#include "util/overlay_place.h"

class QPainter;
class QWidget;

namespace dvr::setup {

class CPreviewCompositor : public QObject {
  Q_OBJECT
 public:
  CPreviewCompositor(CPreviewSurface& surface, QObject* parent = nullptr);
  ~CPreviewCompositor() override;

  // The widget whose screen rectangle is the destination.
  void SetDestination(QWidget* placeholder);
  // Widgets repainted when a frame arrives.
  void AddKeyWidget(QWidget* widget);
  // "Express": the update thread on the reference clock (`clock` for tests;
  // the system's precise clock when null), or none.
  void SetExpress(bool on, Clock* clock = nullptr);
  bool expressRunning() const { return express_.running(); }
  // Renewals the update thread asked for and this thread did.
  uint64_t expressUpdates() const { return expressUpdates_; }

  // Computes the place again (after a move, a resize or a page change).
  // False when a preview shows and its surface cannot be placed on the
  // screen; true when placed, or with no preview to place.
  bool Place();
  // Takes the surface's latest picture and repaints the key widgets.
  void Refresh();

  // Paints `local` (widget coordinates) of `widget`: the surface's picture
  // where the destination covers it, black elsewhere.
  void PaintKey(QPainter& painter, const QWidget* widget, const QRect& local) const;
  // The part of `widget` (its coordinates) that other shown key widgets cover:
  // they show the picture there themselves, with what they draw over it.
  QRegion OtherKeyWidgets(const QWidget* widget) const;

  // Where the surface shows (screen coordinates), when it shows.
  std::optional<OverlayPosition> position() const { return position_; }
  const QImage& picture() const { return picture_; }
  uint64_t framesShown() const { return framesShown_; }

 private:
  void OnFrameNotice();
  void OnExpressStep();

  CPreviewSurface& surface_;
  QPointer<QWidget> destination_;
  std::vector<QPointer<QWidget>> keyWidgets_;
  std::optional<OverlayPosition> position_;
  QImage picture_;
  std::vector<uint8_t> uyvy_;
  uint64_t framesShown_ = 0;
  uint64_t expressUpdates_ = 0;
  std::atomic<bool> expressPending_{false};
  CRefTicker express_;  // last: its thread ends before the rest goes
};

}  // namespace dvr::setup
