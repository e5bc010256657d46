#include "refclock/refclock.h"

#include <chrono>
#include <thread>

namespace dvr {

bool CRefClock::Wait(std::int64_t duration) {
  if (duration < 0) return false;
  if (clock_ == nullptr) {
    // The deadline from the time read now: a repeated wait keeps its step,
    // not the step rounded to a coarser clock.
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(duration * 100);
    std::this_thread::sleep_until(until);
    return true;
  }
  // A millisecond clock: round up so the wait is never short, and sleep the
  // whole length (a deadline taken from it could lose up to a millisecond to
  // the reading's truncation).
  const std::int64_t ms = (duration + 9'999) / 10'000;
  clock_->SleepMs(ms);
  return true;
}

}  // namespace dvr
