// The panes: each camera's last picture, drawn into its cell with zoom, cut
// and pan; the pane group; the zoom buttons' states. Every function here
// runs with the playback lock held.
#include "playback_engine.h"

namespace dvr::search {

namespace {

// A hold of the view on a pane's buffer, let go when the view drops it.
template <typename Buffer>
std::shared_ptr<const void> Hold(const std::shared_ptr<Buffer>& b) {
  b->holds.fetch_add(1, std::memory_order_relaxed);
  return std::shared_ptr<const void>(b.get(), [b](const void*) { b->holds.fetch_sub(1, std::memory_order_release); });
}

}  // namespace

CPlaybackEngine::PaneBuffer& CPlaybackEngine::FreePaneBuffer(int camera) {
  PaneBuffer& own = *pictures_[size_t(camera)].buffer;
  if (own.free()) return own;
  std::shared_ptr<PaneBuffer>& spare = spares_[size_t(camera)];
  if (!spare || !spare->free()) spare = std::make_shared<PaneBuffer>();
  return *spare;
}

void CPlaybackEngine::UsePaneBuffer(int camera, PaneBuffer& written) {
  if (&written != pictures_[size_t(camera)].buffer.get())
    std::swap(pictures_[size_t(camera)].buffer, spares_[size_t(camera)]);
}

void CPlaybackEngine::KeepPicture(int camera, uint32_t at, const DecodedPicture& picture) {
  PaneBuffer& b = FreePaneBuffer(camera);
  b.picture = picture;
  UsePaneBuffer(camera, b);
  KeptPicture(camera, at);
}

void CPlaybackEngine::KeptPicture(int camera, uint32_t at) {
  PanePicture& p = pictures_[size_t(camera)];
  p.generation = generation_;
  p.entry = at;
  p.time = frame_.time;
  p.title = frame_.title;
  p.valid = p.picture().width > 0 && p.picture().height > 0;
  // A new picture of the single pane replaces the filtered one.
  if (camera == selectedCamera_ && filters_.steps() > 0) {
    filters_.Drop();
    Notice(kChangeFilters);
  }
}

void CPlaybackEngine::DrawPane(int camera) {
  if (playView_ == kViewSound || camera < 0 || camera >= kStoreCameras) return;
  const int dm = state_fields_.displayMode;
  if (!enabled_[size_t(camera)] || !InGroup(dm, firstCamera_, camera)) return;
  const PanePicture& p = pictures_[size_t(camera)];
  if (!p.valid) return;
  const PixSize size = DisplaySize(p.picture().width, p.picture().height);
  if (dm == 0 && !(size == lastDisplaySize_)) {
    lastDisplaySize_ = size;
    view_.ClearDisplay();
  }
  const PixRect cell = PaneCell(dm, firstCamera_, camera, size);
  const PaneLayout l = panes_[size_t(camera)].Layout(p.picture().width, p.picture().height, cell, dm,
                                                     zoom_[size_t(camera)], mouse_, &firstCut_);
  PaneImage img;
  img.camera = camera;
  img.picture = &p.picture();
  img.keep = Hold(p.buffer);
  img.width = p.picture().width;
  img.height = p.picture().height;
  img.bottomUp = !p.picture().topDown;
  if (dm == 0 && camera == selectedCamera_ && filters_.steps() > 0 && filters_.image().width() == p.picture().width &&
      filters_.image().height() == p.picture().height) {
    filters_.image().ToBgrx(&filtered_);
    img.pixels = filtered_.data();
    img.picture = nullptr;
    img.keep = nullptr;  // rewritten by the next filter step: drawn at once
    img.bottomUp = false;
  }
  // The layout counts source rows from the bottom of the upright picture.
  img.source = {l.source.x, p.picture().height - l.source.y - l.source.h, l.source.w, l.source.h};
  img.dest = l.dest;
  img.date = PaneDateText(language_, p.time);
  img.title = p.title;
  img.number = PaneCameraText(camera);
  view_.DrawPane(img);
  drew_ = true;
  if (dm == 0 && camera == selectedCamera_) UpdateZoomButtons();
}

void CPlaybackEngine::RedrawPanes() {
  view_.ClearDisplay();
  lastDisplaySize_ = {};
  drew_ = true;
  const int dm = state_fields_.displayMode;
  if (dm == 0) {
    DrawPane(selectedCamera_);
  } else {
    for (int c = firstCamera_; c < firstCamera_ + GroupSize(dm) && c < kStoreCameras; ++c) DrawPane(c);
  }
  UpdateZoomButtons();
}

void CPlaybackEngine::MoveGroupTo(int camera) {
  const int dm = state_fields_.displayMode;
  firstCamera_ = FirstCameraOfGroup(dm, PaneGroupOf(dm, camera));
  groupShown_[size_t(dm)] = PaneGroupOf(dm, camera);
}

void CPlaybackEngine::UpdateZoomButtons() {
  const bool single = state_fields_.displayMode == 0;
  const int camera = selectedCamera_;
  const PanePicture& p = pictures_[size_t(camera)];
  const bool in = single && (!p.valid || ZoomInAllowed(panes_[size_t(camera)].last(), p.picture().width));
  const bool out = single && zoom_[size_t(camera)] > 0;
  if (in != zoomIn_ || out != zoomOut_ || single != defaultSize_) {
    zoomIn_ = in;
    zoomOut_ = out;
    defaultSize_ = single;
    Notice(kChangeZoom);
  }
}

}  // namespace dvr::search
