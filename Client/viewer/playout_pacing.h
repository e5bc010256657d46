#pragma once
// The pacing of remote playback: when enough recorded frames are buffered
// to start playing them, and how long each played frame stays before the
// next, from the frames' own stamps and, with one pane that has sound, from
// the audio clock. Plain state, used by the playout under the drawing lock.
#include <cstdint>
#include <vector>

#include "base/systemtime.h"

namespace dvr::client {

// Connection kinds as the buffering tells them.
inline constexpr int kBufferLan = 1;

struct BufferingInput {
  uint8_t recorded = 0;        // the recorded flag of the frame just queued
  bool queueEmpty = true;
  SYSTEMTIME front{}, back{};  // stamps of the queue's head and tail
  size_t queueSize = 0;
  bool liveNoSync = false;     // a live server without the audio clock
  bool onePane = true;         // the one-pane split mode
  uint32_t connKind = kBufferLan;
  bool playoutRunning = false;
  bool queueFull = false;      // frames that never span the threshold start the playout too
};

struct BufferingResult {
  bool clearQueue = false;
  bool start = false;          // wake the frame wait thread
  bool showProgress = false;   // while the playout does not run
  uint64_t progress = 0;       // value shown as value x 100 / total
  int mode = 0;                // the connection kind the progress is for
  uint64_t total = 15;
};

class CBuffering {
 public:
  BufferingResult Decide(const BufferingInput& in);
  // Audio arriving resets the threshold to its normal 15.
  void ResetThreshold() { threshold_ = 15; }
  int64_t span() const { return span_; }

 private:
  uint8_t recorded_ = 0;
  int threshold_ = 15;
  int64_t span_ = 0;
};

// 0 no audio clock, 1 the picture is before the block being played, 2 inside
// it, 3 after it.
int CompareStampToClock(int64_t picture, int64_t clockStart, int64_t clockEnd);

struct DelayInput {
  bool liveNoSync = false;
  SYSTEMTIME current{};                // stamp of the frame just drawn
  std::vector<SYSTEMTIME> queued;      // stamps of the queue, head first (read on a new second only)
  bool audioTimerRunning = false;
  bool soundPlaying = false;           // the device exists and plays
  int clock = 0;                       // CompareStampToClock of the picture
  int64_t nowMs = 0;
};

class CPlayoutPacing {
 public:
  // The sleep after a played frame, in ms (negative: none).
  int32_t Compute(const DelayInput& in);
  // True when the next call needs the queued stamps (a new second).
  bool NeedsQueue(const SYSTEMTIME& current) const;
  void ResetClock() { previousCallMs_ = 0; }
  int32_t delay() const { return delay_; }
  int32_t interval() const { return interval_; }
  uint32_t count() const { return count_; }

 private:
  int64_t seconds_ = -1;  // the second being played
  uint32_t count_ = 0;    // frames of that second
  int32_t interval_ = 0;
  int32_t delay_ = 0;
  int32_t lastDelay_ = 0;
  int64_t previousCallMs_ = 0;
};

}  // namespace dvr::client
