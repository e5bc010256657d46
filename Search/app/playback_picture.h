#pragma once
// The playback's picture of the display area: the panes are drawn into it
// (on the playback thread, or in a window handler) and handed to the
// picture area widget, which paints the last picture handed over. Notices
// of the playback are queued to the window's thread.
#include <QImage>
#include <QPointer>
#include <atomic>
#include <functional>
#include <mutex>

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

  // A copy of the picture drawn so far.
  QImage Picture() const;

 private:
  QPointer<CPictureStatic> widget_;
  QPointer<QObject> context_;
  std::function<void()> notice_;
  mutable std::mutex mu_;  // guards picture_ (taken after the playback lock)
  QImage picture_;
  std::atomic<bool> pending_{false};
};

// Draws one pane: the picture stretched from its source to its destination
// (colour on colour, no smoothing), then the date and time centred in the
// top strip, the title in the lower right quarter (word-wrapped, an
// ellipsis where it is cut) and the camera number at the bottom left, in red
// over a transparent background.
void PaintPane(QImage& target, const PaneImage& pane);

}  // namespace dvr::search
