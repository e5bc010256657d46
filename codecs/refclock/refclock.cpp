#include "refclock/refclock.h"

namespace dvr {

bool CRefClock::Wait(std::int64_t duration) {
  if (duration < 0) return false;
  // The clock counts whole milliseconds: round up so the wait is never short.
  const std::int64_t ms = (duration + 9'999) / 10'000;
  // A plain sleep of the whole length: a deadline taken from a millisecond
  // clock could lose up to a millisecond to the reading's truncation.
  clock_.SleepMs(ms);
  return true;
}

}  // namespace dvr
