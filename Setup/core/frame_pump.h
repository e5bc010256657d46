#pragma once
// One frame pump per enabled capture channel: a thread that takes each frame
// of its channel from the board and hands it to a callback while its run
// event is set (the shell's capture event of that camera), and idles while it
// is reset.
//
// Threads: the pump thread runs the board's lock call and the callback; Start,
// Stop and the destructor run on the owner's thread. Stopping is bounded: the
// stop flag, a wake of the run event and the board's cancel end the thread; a
// thread that has not ended after the time-out is left to end on its own, and
// after Stop returns the callback is never called again.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "board/director.h"

namespace dvr::setup {

// A manual-reset event: set = frames flow, reset = paused. Shared by the
// shell, which sets and resets it, and the channel's pump, which waits on it.
class RunEvent {
 public:
  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until the event is set or `stop()` holds; true when set and not stopped.
  bool WaitSet(const std::function<bool()>& stop);
  // Wakes the waiters so they look at their stop flag again.
  void Wake();

 private:
  mutable std::mutex mu_;  // a leaf lock
  std::condition_variable cv_;
  bool set_ = false;
};

class CFramePump {
 public:
  using Callback = std::function<void(const uint8_t* frame, int channel)>;
  static constexpr int64_t kStopTimeoutMs = 3000;

  CFramePump(board::CDirector& board, int channel, int width, int height, std::shared_ptr<RunEvent> run);
  ~CFramePump();  // stops
  CFramePump(const CFramePump&) = delete;
  CFramePump& operator=(const CFramePump&) = delete;

  // Starts the thread and returns once it runs; it waits for the run event.
  void Start(Callback callback);
  void Pause() { run_->Reset(); }
  void Resume() { run_->Set(); }
  // True when the thread ended within kStopTimeoutMs (or never ran).
  bool Stop();

  int channel() const { return channel_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Frames handed to the callback so far.
  uint64_t delivered() const;

 private:
  struct Shared;
  static void Run(std::shared_ptr<Shared> shared);

  board::CDirector& board_;
  const int channel_, width_, height_;
  std::shared_ptr<RunEvent> run_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace dvr::setup
