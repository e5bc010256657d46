/*
 * Implements the waits on top of one mutex and one condition variable shared by all waitable
 * objects. WaitForMultipleObjects checks its arguments, notes each object's pulse count and then
 * sleeps until its ready test succeeds or the time runs out. The test also takes the signals it
 * finds, under the same lock, so no other waiter can come in between. WaitOne, WaitAny and WaitAll
 * turn the numeric result into a bool or an index.
 */
#include "wait.h"

#include <cerrno>
#include <vector>

#include "exceptions.h"

namespace dvr::tavik {
namespace detail {

std::mutex& WaitMutex() {
  static std::mutex m;
  return m;
}

std::condition_variable& WaitCondition() {
  static std::condition_variable cv;
  return cv;
}

// Wakes all of them because waiters for different objects share the condition; each tests its own
// objects again and goes back to sleep if they are not ready.
void NotifyWaiters() { WaitCondition().notify_all(); }

}  // namespace detail

uint32_t WaitForMultipleObjects(uint32_t count, const HANDLE* handles, bool wait_all, uint32_t ms,
                                Clock& clock) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    errno = EINVAL;
    return WAIT_FAILED;
  }
  // Plain pointers: the caller's handles must keep the objects alive until the wait returns.
  std::vector<WaitObject*> objs(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!handles[i]) {
      errno = EBADF;
      return WAIT_FAILED;
    }
    objs[i] = handles[i].get();
    if (wait_all)
      for (uint32_t j = 0; j < i; ++j)
        if (objs[j] == objs[i]) {
          errno = EINVAL;
          return WAIT_FAILED;
        }
  }

  std::unique_lock<std::mutex> lock(detail::WaitMutex());
  std::vector<uint64_t> seen(count);
  // Pulses up to this point happened before the wait began and do not count for it.
  for (uint32_t i = 0; i < count; ++i) seen[i] = objs[i]->pulses_;

  auto pulsed = [&](uint32_t i) {
    const WaitObject* o = objs[i];
    // With seen at 4, a pulse raising the count to 5 releases this waiter. If the pulse releases
    // only one, the first taker sets pulse_taken_ and the others no longer see it.
    return o->pulses_ > seen[i] && !(o->pulse_releases_one_ && o->pulse_taken_);
  };
  auto take = [&](uint32_t i) {
    // A waiter released by a pulse marks the pulse as used; one released by a signal lets the
    // object react through Acquired.
    if (pulsed(i)) {
      objs[i]->pulse_taken_ = true;
    } else {
      objs[i]->Acquired();
    }
  };

  uint32_t result = WAIT_TIMEOUT;
  // Has side effects: on success it takes the signals and sets result, so it must run with the
  // lock held and end the wait once it returns true.
  auto ready = [&]() {
    if (wait_all) {
      bool all = true;
      for (uint32_t i = 0; i < count && all; ++i) all = objs[i]->Signaled() || pulsed(i);
      if (all) {
        // Taking starts only after every object was found ready, so a failed attempt consumes
        // nothing.
        for (uint32_t i = 0; i < count; ++i) take(i);
        result = WAIT_OBJECT_0;
        return true;
      }
      // A pulse that came while the others were not ready is gone for us.
      for (uint32_t i = 0; i < count; ++i) seen[i] = objs[i]->pulses_;
      return false;
    }
    // Goes in index order and stops at the first hit, so the lowest ready index wins and later
    // objects keep their signals.
    for (uint32_t i = 0; i < count; ++i) {
      if (objs[i]->Signaled() || pulsed(i)) {
        take(i);
        result = WAIT_OBJECT_0 + i;
        return true;
      }
    }
    return false;
  };

  if (ms == INFINITE) {
    detail::WaitCondition().wait(lock, ready);
  } else {
    // The deadline is a point in time: at 1000 with ms 5000 it is 6000, however often the waiter
    // is woken before. If ready never succeeds, result is still WAIT_TIMEOUT.
    clock.WaitUntil(lock, detail::WaitCondition(), clock.NowMs() + ms, ready);
  }
  return result;
}

bool WaitOne(const HANDLE& handle, uint32_t ms, Clock& clock) {
  uint32_t r = WaitForMultipleObjects(1, &handle, false, ms, clock);
  switch (r) {
    case WAIT_OBJECT_0: return true;
    case WAIT_ABANDONED_0:
    case WAIT_TIMEOUT: return false;
    case WAIT_FAILED:
      // Built only to show its box and not thrown; errno is the one the failed wait has just set.
      CGettingLastException(errno, "").ReportError();
      return false;
    default: throw CGettingLastException("WaitAll Exception");
  }
}

// The ranges cannot overlap, as a successful wait has at most 64 handles: indexes end at 63,
// abandoned ones run from 128 to 191 and the time-out is 258. With count 2, 129 decodes to 1,
// while 130 throws.
int WaitResultIndex(uint32_t result, uint32_t count) {
  if (result < count) return static_cast<int>(result);
  if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count) return static_cast<int>(result - WAIT_ABANDONED_0);
  if (result == WAIT_TIMEOUT) return -1;
  throw CGettingLastException("WaitAll Exception");
}

int WaitAny(uint32_t count, const HANDLE* handles, uint32_t ms, Clock& clock) {
  return WaitResultIndex(WaitForMultipleObjects(count, handles, false, ms, clock), count);
}

int WaitAll(uint32_t count, const HANDLE* handles, uint32_t ms, Clock& clock) {
  // Success yields 0, since a wait for all reports no particular index.
  return WaitResultIndex(WaitForMultipleObjects(count, handles, true, ms, clock), count);
}

}  // namespace dvr::tavik
