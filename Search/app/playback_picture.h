#pragma once
// The playback's picture of the display area: the panes are drawn into it
// and handed to the picture area widget, which paints the last picture
// handed over. A pane that comes with a hold on its picture is kept (the
// playback thread only notes it; a later pane over the same place drops it)
// and drawn on the window's thread when the picture is handed over, at most
// once a screen refresh; so a playback faster than the screen draws only
// what is shown. Notices of the playback are queued to the window's thread.
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "playback_view.h"

namespace dvr::search {

class CPictureStatic;

class CPlaybackPicture final : public PlaybackView {
 public:
  // `notice` runs on the window's thread, queued on `context`.
  CPlaybackPicture(CPictureStatic* widget, QObject* context, std::function<void()> notice);

  void ClearDisplay() override;
  void DrawPane(const PaneImage& pane) override;
  void Present() override;
  void PostNotice() override;

  // A copy of the picture drawn so far (kept panes drawn first).
  QImage Picture() const;

 private:
  // Draws the kept panes, oldest first, and lets them go (mu_ held).
  void DrawKeptLocked() const;
  // On the window's thread: the picture to the widget, no sooner than a
  // refresh after the last hand-over.
  void HandOver();

  QPointer<CPictureStatic> widget_;
  QPointer<QObject> context_;
  std::function<void()> notice_;
  mutable std::mutex mu_;  // guards picture_ and kept_ (taken after the playback lock)
  mutable QImage picture_;
  mutable std::vector<PaneImage> kept_;  // drawn after picture_, oldest first
  std::atomic<bool> pending_{false};
  QElapsedTimer sinceHandOver_;  // window's thread only
};

// Draws one pane: the picture stretched from its source to its destination
// (colour on colour, no smoothing), then the date and time centred in the
// top strip, the title in the lower right quarter (word-wrapped, an
// ellipsis where it is cut) and the camera number at the bottom left, in red
// over a transparent background.
void PaintPane(QImage& target, const PaneImage& pane);

}  // namespace dvr::search
