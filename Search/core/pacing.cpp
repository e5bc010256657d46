/*
 * Turns the number of frames in a recorded second, the speed and the time already spent into a
 * wait in milliseconds. CountFramesInSecond supplies a count of the kind ComputeFrameWait takes as
 * n, and SpeedFromSlider the direction and shift. Nothing is kept here between calls: the caller
 * passes the returned frameWait back in.
 */
#include "pacing.h"

#include <algorithm>

namespace dvr::search {

namespace {

// Two's complement wrap of a 64-bit value into 32 bits.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

uint64_t SecondNumber(const SYSTEMTIME& t) { return TimeNumber(t) / 1000; }

}  // namespace

PacingResult ComputeFrameWait(const PacingInput& in) {
  PacingResult r;
  r.frameWait = in.frameWait;
  if (in.n >= kUnpacedFrames || in.reset) return r;
  r.paced = 1;
  int64_t elapsed = in.elapsed;
  const int s = in.shift & 31;
  if (in.n != 0) {
    if (in.direction == 0) {
      elapsed = static_cast<int64_t>(static_cast<uint64_t>(elapsed) << s);
      // Slow play stretches the second: shift 2 with 25 frames gives 4000 / 25 = 160 ms a frame,
      // and elapsed is scaled by the same factor.
      r.frameWait = Wrap32(int64_t{1000} << s) / in.n;
    } else {
      elapsed = static_cast<int64_t>(static_cast<uint64_t>(elapsed) >> s);
      r.frameWait = (1000 >> s) / in.n;
    }
  }
  // Fast play at shift 8 leaves 1000 >> 8 = 3 ms a second, so from 4 frames on the budget is 0 and
  // the frame counts as paced without a wait.
  if (r.frameWait == 0 || !in.haveEvent) return r;
  const int32_t budget = r.frameWait;
  int32_t wait = Wrap32(int64_t{budget} - Wrap32(elapsed));
  if (in.outOfStep) {
    r.outOfStepUsed = true;
    wait = in.blockOffset;
  }
  wait = Wrap32(wait < 0 ? -int64_t{wait} : int64_t{wait});
  const int32_t limit = in.shift != 0 ? 10000 : 1000;
  const int32_t n = in.n == 0 ? 1 : in.n;
  // A wait as long as one frame's share of the limit falls back to the budget: at normal speed
  // with 25 frames, 60 ms becomes 40.
  if (wait >= limit / n) wait = budget;
  if (wait >= limit || in.blockRelation == 3) wait = 10;
  r.wait = wait > 0 ? wait : 0;
  return r;
}

int CountFramesInSecond(const CPlayList& list, const CBoxIndex& index, uint32_t at, bool forward,
                        const uint8_t enabled[kStoreCameras]) {
  const uint32_t count = list.count();
  if (at >= count) return 0;
  const uint32_t first = list[at].index;
  if (first >= index.count()) return 0;
  const uint64_t second = SecondNumber(index.entry(first).time);
  const uint32_t end = std::min(list.lastIndex(), count);  // forward: the last index is not counted
  int n = 0;
  // The index is signed and 64 bits wide so that the backward walk can step below 0 and end.
  for (int64_t i = at; forward ? i < int64_t{end} : i >= 0; i += forward ? 1 : -1) {
    const PlayListEntry& p = list[uint32_t(i)];
    if (p.camera >= kStoreCameras || !enabled[p.camera] || p.index >= index.count()) continue;
    if (SecondNumber(index.entry(p.index).time) != second) break;
    ++n;
  }
  return n;
}

Speed SpeedFromSlider(int position) {
  switch (position) {
    case 0: return {0, 0, 2};
    case 1: return {1, 0, 1};
    case 2: return {2, 0, 0};
    case 3: return {3, 1, 8};
    case 4: return {4, 1, 8};
    default: return {2, 0, 0};
  }
}

SkipPair SkipPairForRate(int rate, SkipPair previous) {
  if (rate <= 1) return {1, 2};
  if (rate <= 4) return {2, 4};
  if (rate <= 8) return {4, 8};
  if (rate <= 20) return {7, 15};
  if (rate <= 100) return {15, 30};
  return previous;
}

}  // namespace dvr::search
