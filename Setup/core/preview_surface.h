#pragma once
// The live preview's surface: one UYVY picture of the previewed channel's
// size, into which that channel's frame pump copies each frame, and from which
// the user-interface thread takes a copy to show where its widgets paint the
// colour key.
//
// Threads: OnFrame runs on a pump thread, everything else on the UI thread.
// One lock (mu_, a leaf) guards the picture; the frame notice is called on the
// pump thread outside it, at most once until the UI thread takes it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace dvr::setup {

inline constexpr uint32_t kColourKey = 0xFF00FF;

class CPreviewSurface {
 public:
  // Allocates a width x height surface filled with 128 (grey); false when the
  // size is unusable or the memory cannot be had.
  bool Open(int width, int height);
  void Close();
  bool open() const;
  int width() const;
  int height() const;

  // Copies a frame of width x height, the surface's size (another size is
  // dropped): rows of width x 2 bytes, all but the last two rows (nothing for
  // a height of 2 or less).
  void OnFrame(const uint8_t* frame, int width, int height);

  // The same frame again, changed (the motion marks), when the lock can be
  // had at once; false when it cannot (the marks are not shown then).
  bool TryOnFrame(const uint8_t* frame, int width, int height);

  // A copy of the picture; false when closed. `frames` gets the frame count.
  bool Snapshot(std::vector<uint8_t>* out, uint64_t* frames = nullptr) const;
  uint64_t frames() const;

  // Called on the pump thread when a frame arrives and the previous notice
  // has been taken (TakeNotice); set before the pumps start.
  void SetFrameNotice(std::function<void()> notice);
  void TakeNotice() { pending_.store(false); }

 private:
  mutable std::mutex mu_;
  bool open_ = false;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> picture_;
  uint64_t frames_ = 0;
  std::function<void()> notice_;  // written before the pumps run, then only read
  std::atomic<bool> pending_{false};
};

}  // namespace dvr::setup
