/*
 * Decides when queued frames may start playing and how long each drawn frame stays up. CBuffering
 * judges the queue and returns its verdict without touching the queue itself. CPlayoutPacing
 * derives an interval from the frames sharing a second, then corrects the delay by the result of
 * CompareStampToClock. Its state carries over between calls, and NeedsQueue has to be asked before
 * Compute, which stores the new second.
 */
#include "viewer/playout_pacing.h"

#include "viewer/frame_queue.h"

namespace dvr::client {

BufferingResult CBuffering::Decide(const BufferingInput& in) {
  BufferingResult r;
  if (in.recorded != recorded_) {
    // A changed flag yields nothing but the clear request; buffering is judged again from the next
    // frame on.
    recorded_ = in.recorded;
    r.clearQueue = true;
    return r;
  }
  if (in.queueEmpty) return r;
  const int64_t front = StampSecondsNumber(in.front), back = StampSecondsNumber(in.back);
  span_ = back - front;
  // A frame older than the head: what is queued no longer follows on.
  if (back < front) r.clearQueue = true;
  threshold_ = (in.liveNoSync || !in.onePane) ? 1 : 15;
  // Once the playout runs, the box follows the play instead.
  r.showProgress = !in.playoutRunning;
  r.mode = static_cast<int>(in.connKind);
  if (in.connKind == kBufferLan) {
    r.total = static_cast<uint64_t>(threshold_);
    // A full queue is enough, whatever its frames' times.
    const bool enough = span_ >= threshold_ || in.queueFull;
    r.start = enough && !in.playoutRunning;
    r.progress = enough ? static_cast<uint64_t>(threshold_) : static_cast<uint64_t>(span_ < 0 ? 0 : span_);
  } else if (in.connKind == 2 || in.connKind == 3) {
    r.total = 20;
    r.start = in.queueSize >= 20;
    r.progress = r.start ? 20 : in.queueSize;
  } else {
    r.mode = 0;
    r.progress = 0;
  }
  threshold_ = 15;
  return r;
}

int CompareStampToClock(int64_t picture, int64_t clockStart, int64_t clockEnd) {
  if (clockStart == 0 || clockEnd == 0) return 0;
  if (picture < clockStart) return 1;
  if (picture <= clockEnd) return 2;
  return 3;
}

bool CPlayoutPacing::NeedsQueue(const SYSTEMTIME& current) const { return StampSecondsNumber(current) != seconds_; }

int32_t CPlayoutPacing::Compute(const DelayInput& in) {
  if (in.liveNoSync) {
    delay_ = 1;
    return delay_;
  }
  const int64_t now = StampSecondsNumber(in.current);
  if (now != seconds_) {
    seconds_ = now;
    count_ = 0;
    for (const SYSTEMTIME& t : in.queued) {
      ++count_;
      // The first frame of another second is counted before the loop ends: three queued frames of
      // this second and one of the next give 4, hence an interval of 250 ms. An empty queue keeps
      // the earlier interval.
      if (StampSecondsNumber(t) != now) break;
    }
    if (count_ != 0) interval_ = static_cast<int32_t>(1000 / count_);
  }
  if (!in.audioTimerRunning) {
    delay_ = interval_ / 2;
    return delay_;
  }
  if (in.soundPlaying) {
    const int64_t elapsed = previousCallMs_ != 0 ? in.nowMs - previousCallMs_ : 0;
    previousCallMs_ = in.nowMs;
    const int32_t step = count_ ? static_cast<int32_t>(60 / count_) : 1;
    switch (in.clock) {
      case 0:
        delay_ = interval_ > elapsed ? static_cast<int32_t>(interval_ - elapsed) : interval_ / 2;
        if (interval_ >= 300) delay_ = 20;
        break;
      case 1:
        // The picture is behind the sound, so the delay shrinks. With 4 frames the step is 15: a
        // delay of 250 becomes 243, and it never drops below 22 here.
        if (delay_ > step) {
          delay_ -= step / 2;
          if (delay_ <= step * 3 / 2) delay_ = step * 3 / 2;
        }
        break;
      case 2:
        if (interval_ > elapsed) delay_ = static_cast<int32_t>(interval_ - elapsed);
        else interval_ = lastDelay_;
        break;
      default:
        // The picture is ahead, so the delay grows by a step per call; at one and a half intervals
        // it falls back to one.
        if (delay_ >= interval_ * 3 / 2) delay_ = interval_;
        else delay_ += step;
        break;
    }
    lastDelay_ = delay_;
  }
  return delay_;
}

}  // namespace dvr::client
