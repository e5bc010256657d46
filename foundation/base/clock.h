#pragma once
// The one injectable clock: monotonic milliseconds, local wall time, sleeps and
// bounded waits. Programs use RealClock(); tests drive a VirtualClock so that
// seconds, hours and midnight pass in milliseconds.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/systemtime.h"

namespace dvr {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic milliseconds since an arbitrary origin.
  virtual int64_t NowMs() const = 0;
  // Local wall time.
  virtual SYSTEMTIME LocalTime() const = 0;
  virtual void SleepMs(int64_t ms) = 0;
  // Sleeps until NowMs() reaches `deadline_ms` (returns at once if it has).
  virtual void SleepUntilMs(int64_t deadline_ms) = 0;
  // Waits on `cv` (with `lock` held) until `pred()` holds or NowMs() reaches
  // `deadline_ms`. Returns pred() at the end. Spurious wake-ups are absorbed.
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         int64_t deadline_ms, const std::function<bool()>& pred) = 0;
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int64_t ms,
               const std::function<bool()>& pred) {
    return WaitUntil(lock, cv, NowMs() + ms, pred);
  }
};

// The process-wide real clock (steady clock and the system's local time).
Clock& RealClock();

// A clock that moves only when told. A bounded waiter leaves its condition
// with the clock while it waits, and Advance wakes it once its deadline has
// come; a slow real-time poll covers an Advance that falls between the
// waiter's look at the time and its wait (the clock cannot take its lock).
class VirtualClock final : public Clock {
 public:
  // Starts at monotonic 0 and the given local wall time (Unix ms, local zone).
  explicit VirtualClock(int64_t wall_unix_ms = 1'767'261'600'000);  // 2026-01-01 10:00 UTC

  int64_t NowMs() const override;
  SYSTEMTIME LocalTime() const override;
  void SleepMs(int64_t ms) override;
  void SleepUntilMs(int64_t deadline_ms) override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 int64_t deadline_ms, const std::function<bool()>& pred) override;

  // Moves time forward; wakes sleepers whose time has come.
  void Advance(int64_t ms);
  // Sets the wall time without moving the monotonic time.
  void SetWallUnixMs(int64_t wall_unix_ms);
  // When on, a sleeper that is the only thing waiting moves time itself to its
  // wake-up (useful for single-threaded logic tests). Off by default.
  void SetAutoAdvance(bool on);

 private:
  struct Waiter {
    std::condition_variable* cv;
    int64_t deadline_ms;
  };
  void SleepUntilLocked(std::unique_lock<std::mutex>& g, int64_t until);
  // Registers `w` unless its deadline has passed; answers whether it did.
  bool Enlist(Waiter* w);
  void Dismiss(Waiter* w);

  mutable std::mutex mu_;
  std::condition_variable moved_;
  int64_t now_ms_ = 0;
  int64_t wall_offset_ms_ = 0;  // wall = offset + now
  bool auto_advance_ = false;
  std::vector<Waiter*> waiters_;  // bounded waiters, woken by Advance
};

}  // namespace dvr
