/*
 * Keeps one slot per command type and turns presses and releases into send calls, made either at
 * once or from a thread the slot owns. Stopping a thread clears its flag and joins it, so the
 * caller can wait out a whole interval and one last send.
 */
#include "ptz/ptz_hold.h"

namespace dvr::ptz {

int PtzRepeatInterval(int model) {
  switch (model) {
    case 1: case 2: case 31: case 40: case 41: return 50;
    case 3: case 7: case 44: case 45: return 500;
    case 5: return 200;
    case 28: return 150;
    case 39: return 125;
    default: return 0;
  }
}

CPtzHold::CPtzHold(Clock& clock, SendFn send) : clock_(clock), send_(std::move(send)) {}

CPtzHold::~CPtzHold() { StopRepeats(); }

void CPtzHold::Press(int type, int model, uint64_t source) {
  if (type < 0 || type >= kPtzCommandTypes) return;
  Button& b = buttons_[type];
  // A second press keeps the first source, so ReleaseSource acts for the first presser alone.
  if (!b.held) {
    b.held = true;
    b.source = source;
  }
  if (b.thread.joinable()) return;  // already repeating
  if (const int interval = PtzRepeatInterval(model); interval > 0) {
    // Set before the thread starts, because the loop ends as soon as it finds the flag false.
    b.repeating = true;
    b.thread = std::thread(&CPtzHold::RepeatLoop, this, type, interval);
    return;
  }
  send_(1, type);
}

void CPtzHold::Release(int type) {
  if (type < 0 || type >= kPtzCommandTypes) return;
  Button& b = buttons_[type];
  StopThread(b);
  b.held = false;
  b.source = 0;
  send_(0, type);
}

void CPtzHold::StopRepeats() {
  for (Button& b : buttons_) StopThread(b);
}

void CPtzHold::ReleaseSource(uint64_t source) {
  for (int type = 0; type < kPtzCommandTypes; ++type)
    if (buttons_[type].held && buttons_[type].source == source) Release(type);
}

bool CPtzHold::IsHeld(int type) const {
  return type >= 0 && type < kPtzCommandTypes && buttons_[type].held;
}

bool CPtzHold::IsRepeating(int type) const {
  return type >= 0 && type < kPtzCommandTypes && buttons_[type].repeating;
}

void CPtzHold::StopThread(Button& b) {
  b.repeating = false;
  if (b.thread.joinable()) b.thread.join();  // ends after its current interval
}

void CPtzHold::RepeatLoop(int type, int interval) {
  do {
    // The flag is tested after the send, so a quick tap at interval 500 still sends one press
    // before Release sends the stop.
    clock_.SleepMs(interval);
    send_(1, type);
  } while (buttons_[type].repeating);
}

}  // namespace dvr::ptz
