#pragma once
// The two threads of remote playback. The frame wait thread sleeps until
// enough recorded frames are buffered (the frame event), trims the queue to
// a key frame and starts the playout thread; the playout thread plays one
// frame per step and sleeps the step's delay.
//
// Neither thread ever waits for the user-interface thread: what they have to
// say they post to it. So the stops below, run on that thread, are bounded
// by one step of the playout (one frame decoded and drawn): the sleeps wake
// at once when a stop is asked for.
//
// Locks: mu_ guards the flags and the playout thread object; the hooks are
// called without it (the step takes the engine's drawing lock itself).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace dvr::client {

class CPlayoutThreads {
 public:
  struct Hooks {
    // Trims the queue to a key frame; false when the queue was empty.
    std::function<bool()> headIsKeyFrame;
    // One playout step; its delay in ms (negative: no sleep), or nullopt-like
    // kStopped when the playout was told to stop.
    std::function<int32_t()> step;
  };
  static constexpr int32_t kStopped = INT32_MIN;

  explicit CPlayoutThreads(Hooks hooks) : hooks_(std::move(hooks)) {}
  ~CPlayoutThreads() { StopFrameWait(); }
  CPlayoutThreads(const CPlayoutThreads&) = delete;
  CPlayoutThreads& operator=(const CPlayoutThreads&) = delete;

  // Stops a running frame wait thread first; the new one starts with its
  // frame event set, and has looked at the queue as it is now before this
  // returns (frames that arrive later wait for their own event, however
  // late the thread gets to run).
  void StartFrameWait();
  // Stops the playout, then the frame wait thread; the start stays blocked
  // until the next StartFrameWait.
  void StopFrameWait();
  // The frame event: enough is buffered (clears the start block).
  void SignalFrame();
  void StopPlayout();
  bool playoutExists() const;
  bool frameWaitRunning() const;
  // True while the playout runs its steps (read by the step itself).
  bool running() const { return running_.load(); }

 private:
  void FrameWaitThread();
  void PlayoutThread();
  void StartPlayoutLocked();

  Hooks hooks_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::thread frameWait_, playout_;
  bool stopWait_ = false;
  bool frameEvent_ = false;
  bool firstLook_ = false;  // the new frame wait thread handled its first event
  bool startBlocked_ = true;
  bool stopPlayout_ = false;
  std::atomic<bool> running_{false};
  std::mutex playoutJoin_;  // one joiner of the playout thread at a time
};

}  // namespace dvr::client
