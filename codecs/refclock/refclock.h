#pragma once
// A precise blocking wait for pacing threads (the overlay's 30.303 ms step).
// One thread waits on one object at a time.
#include <cstdint>

#include "base/clock.h"

namespace dvr {

class CRefClock {
 public:
  // The system's monotonic clock, waited on to the 100-nanosecond unit.
  CRefClock() = default;
  // The given clock (a test's virtual one), which counts whole milliseconds.
  explicit CRefClock(Clock& clock) : clock_(&clock) {}
  CRefClock(const CRefClock&) = delete;
  CRefClock& operator=(const CRefClock&) = delete;

  const char* Name() const { return "Setup Reference Clock"; }

  // Blocks for at least `duration` (100-nanosecond units) on the clock.
  // False, without waiting, for a negative duration.
  bool Wait(std::int64_t duration);

 private:
  Clock* clock_ = nullptr;
};

}  // namespace dvr
