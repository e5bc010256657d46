#pragma once
// Waitable objects (events and threads) and the waits on one, any or all of
// them, with the result coding of the Windows waits.
#include <cstdint>
#include <memory>

#include "base/clock.h"

namespace dvr::tavik {

class WaitObject;
// A handle is shared: the object lives while anyone holds or waits on it.
using HANDLE = std::shared_ptr<WaitObject>;

constexpr uint32_t INFINITE = 0xFFFFFFFF;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_ABANDONED_0 = 0x80;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
constexpr uint32_t MAXIMUM_WAIT_OBJECTS = 64;

// Waits until one (wait_all false) or all of the handles are signalled, or the
// time-out passes. Returns WAIT_OBJECT_0 + index, WAIT_TIMEOUT, or WAIT_FAILED
// (errno set) for no handles, too many, an empty one, or a duplicate in a wait
// for all. A satisfied wait resets the auto-reset events it was satisfied by.
uint32_t WaitForMultipleObjects(uint32_t count, const HANDLE* handles, bool wait_all, uint32_t ms,
                                Clock& clock = RealClock());

// True when the handle was signalled within `ms` (0 polls). A failed wait is
// reported at once and reads as false.
bool WaitOne(const HANDLE& handle, uint32_t ms, Clock& clock = RealClock());
// Index of the handle signalled, or -1 on time-out; throws CGettingLastException
// ("WaitAll Exception") when the wait fails.
int WaitAny(uint32_t count, const HANDLE* handles, uint32_t ms, Clock& clock = RealClock());
int WaitAll(uint32_t count, const HANDLE* handles, uint32_t ms, Clock& clock = RealClock());
// Decodes a wait result: the signalled index, the abandoned index, -1 for a
// time-out; throws CGettingLastException ("WaitAll Exception") otherwise.
int WaitResultIndex(uint32_t result, uint32_t count);

// Base of everything a wait can take. State lives under one process-wide lock
// so a wait for several objects sees them all at one instant.
class WaitObject {
 public:
  virtual ~WaitObject() = default;

 protected:
  friend uint32_t WaitForMultipleObjects(uint32_t, const HANDLE*, bool, uint32_t, Clock&);
  // Both called with the wait lock held.
  virtual bool Signaled() const = 0;
  virtual void Acquired() {}  // a wait was satisfied by this object

  // Pulses: a waiter that began before pulse number n sees it once.
  uint64_t pulses_ = 0;
  bool pulse_releases_one_ = false;
  bool pulse_taken_ = true;
};

namespace detail {
// The lock and condition every waitable state change goes through.
std::mutex& WaitMutex();
// Wakes every waiter; call with WaitMutex held, after a state change.
void NotifyWaiters();
std::condition_variable& WaitCondition();
}  // namespace detail

}  // namespace dvr::tavik
