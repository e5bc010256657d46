/*
 * Passes the newest preview picture from the pump thread to the user interface through one locked
 * buffer. Open fixes the size that later frames must match, OnFrame and TryOnFrame overwrite the
 * picture, and Snapshot copies it out. A notice goes out when pending_ turns from false to true;
 * TakeNotice has to clear it before another can follow.
 */
#include "preview_surface.h"

#include <cstring>
#include <new>

namespace dvr::setup {

bool CPreviewSurface::Open(int width, int height) {
  std::lock_guard g(mu_);
  // Closed first, so a refused size or a failed allocation leaves no open surface behind.
  open_ = false;
  picture_.clear();
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || width % 2 != 0) return false;
  try {
    picture_.assign(static_cast<size_t>(width) * height * 2, 0x80);
  } catch (const std::bad_alloc&) {
    return false;
  }
  width_ = width;
  height_ = height;
  frames_ = 0;
  open_ = true;
  return true;
}

void CPreviewSurface::Close() {
  std::lock_guard g(mu_);
  open_ = false;
  picture_.clear();
  picture_.shrink_to_fit();
}

bool CPreviewSurface::open() const {
  std::lock_guard g(mu_);
  return open_;
}

int CPreviewSurface::width() const {
  std::lock_guard g(mu_);
  return width_;
}

int CPreviewSurface::height() const {
  std::lock_guard g(mu_);
  return height_;
}

void CPreviewSurface::OnFrame(const uint8_t* frame, int width, int height) {
  if (frame == nullptr) return;
  {
    std::lock_guard g(mu_);
    if (!open_ || width != width_ || height != height_) return;
    const size_t row = static_cast<size_t>(width_) * 2;
    // The two rows left out keep the grey that Open filled in.
    if (height_ > 2) std::memcpy(picture_.data(), frame, row * static_cast<size_t>(height_ - 2));
    ++frames_;
  }
  if (notice_ && !pending_.exchange(true)) notice_();
}

bool CPreviewSurface::TryOnFrame(const uint8_t* frame, int width, int height) {
  if (frame == nullptr) return false;
  {
    std::unique_lock g(mu_, std::try_to_lock);
    // Gives up instead of waiting for the lock. frames_ stays as it is, because the marked picture
    // is a repeat and not a new frame.
    if (!g.owns_lock() || !open_ || width != width_ || height != height_) return false;
    const size_t row = static_cast<size_t>(width_) * 2;
    if (height_ > 2) std::memcpy(picture_.data(), frame, row * static_cast<size_t>(height_ - 2));
  }
  if (notice_ && !pending_.exchange(true)) notice_();
  return true;
}

bool CPreviewSurface::Snapshot(std::vector<uint8_t>* out, uint64_t* frames) const {
  std::lock_guard g(mu_);
  if (!open_) return false;
  out->assign(picture_.begin(), picture_.end());
  if (frames) *frames = frames_;
  return true;
}

uint64_t CPreviewSurface::frames() const {
  std::lock_guard g(mu_);
  return frames_;
}

void CPreviewSurface::SetFrameNotice(std::function<void()> notice) { notice_ = std::move(notice); }

}  // namespace dvr::setup
