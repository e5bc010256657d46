#pragma once
// The playback's pacing and speed: the wait after each shown frame, the
// speed slider's table and the skip pair of the fastest setting. Pure
// functions; the playback thread does the waiting.
#include <cstdint>

#include "box_index.h"

namespace dvr::search {

// Seconds holding this many frames of the enabled cameras are not paced.
inline constexpr int kUnpacedFrames = 220;

// What the pacing wait is computed from.
struct PacingInput {
  int n = 0;                 // frames of the enabled cameras in the frame's second
  bool reset = false;        // the pacing clock is reset (the first frame after a list or box change)
  int64_t elapsed = 0;       // milliseconds since the last paced frame ended
  int direction = 0;         // 0 slow or normal, 1 fast
  int shift = 0;             // s, the power of two of the speed
  int frameWait = 0;         // the per-frame time last computed (kept when n is 0)
  bool haveEvent = true;     // a pacing event to wait on exists
  bool outOfStep = false;    // the sound asked for one wait of the block offset
  int blockOffset = 0;
  int blockRelation = 0;     // 3: the frame lies before the sound's block
};

struct PacingResult {
  int paced = 0;        // 0 not paced, 1 paced (whether or not it waits)
  int wait = 0;         // milliseconds to wait on the pacing event (0: none)
  int frameWait = 0;    // the per-frame time to keep
  bool outOfStepUsed = false;  // the out-of-step wait was taken (clear the flag)
};

// The wait after a frame (signed 32-bit arithmetic as the pacing always
// did): a budget of 1000 ms per second shifted by the speed and shared by
// the second's n frames, less the time the frame took; limits of 1000 ms
// (10000 ms when s is not 0) per second; 10 ms while the frame lies before
// the sound's block.
PacingResult ComputeFrameWait(const PacingInput& in);

// The frames of the enabled cameras in the second of entry `index`: from
// `index` forward up to the entry before the last index (not counted), or
// backward down to entry 0, until the first enabled entry of another
// second. Entries of disabled cameras neither count nor end the count.
int CountFramesInSecond(const CPlayList& list, const CBoxIndex& index, uint32_t at, bool forward,
                        const uint8_t enabled[kStoreCameras]);

// The speed slider (positions 0-4).
struct Speed {
  int setting = 0;    // 0-4
  int direction = 0;  // 0 slow or normal, 1 fast
  int shift = 0;      // s
};
Speed SpeedFromSlider(int position);

// The skip pair (one pane A, several panes B) for a rate byte; a rate
// above 100 keeps the previous pair.
struct SkipPair {
  int one = 1, many = 2;
};
SkipPair SkipPairForRate(int rate, SkipPair previous);

}  // namespace dvr::search
