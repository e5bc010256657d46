#include "refclock/refclock.h"

namespace dvr {

bool CRefClock::Wait(std::int64_t duration) {
  if (duration < 0) return false;
  // The clock counts whole milliseconds: round up so the wait is never short.
  const std::int64_t ms = (duration + 9'999) / 10'000;
  clock_.SleepUntilMs(clock_.NowMs() + ms);
  return true;
}

}  // namespace dvr
