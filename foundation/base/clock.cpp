/*
 * Tells time and sleeps in two ways: from the system clocks, or from a millisecond counter that
 * moves by request. The virtual clock guards its state with mu_; its sleepers block on moved_,
 * while bounded waiters wait on the caller's condition variable and list themselves in waiters_
 * for Advance to notify. WaitUntil takes mu_ while holding the caller's lock, and Advance never
 * takes that lock.
 */
#include "base/clock.h"

#include <chrono>
#include <thread>

namespace dvr {
namespace {

class SteadyClock final : public Clock {
 public:
  int64_t NowMs() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  SYSTEMTIME LocalTime() const override {
    using namespace std::chrono;
    return SystemTimeFromUnixMs(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  }
  void SleepMs(int64_t ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  // A deadline already past gives a difference of zero or less, which SleepMs ignores.
  void SleepUntilMs(int64_t deadline_ms) override { SleepMs(deadline_ms - NowMs()); }
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 int64_t deadline_ms, const std::function<bool()>& pred) override {
    const int64_t left = deadline_ms - NowMs();
    if (left <= 0) return pred();
    return cv.wait_for(lock, std::chrono::milliseconds(left), pred);
  }
};

// Only for an Advance that slips between a waiter's look at the time and its
// wait; every other Advance wakes the waiter itself.
constexpr auto kPollSlice = std::chrono::milliseconds(10);

}  // namespace

Clock& RealClock() {
  static SteadyClock clock;
  return clock;
}

VirtualClock::VirtualClock(int64_t wall_unix_ms) : wall_offset_ms_(wall_unix_ms) {}

int64_t VirtualClock::NowMs() const {
  std::lock_guard<std::mutex> g(mu_);
  return now_ms_;
}

SYSTEMTIME VirtualClock::LocalTime() const {
  std::lock_guard<std::mutex> g(mu_);
  return SystemTimeFromUnixMs(wall_offset_ms_ + now_ms_);
}

void VirtualClock::SleepMs(int64_t ms) {
  std::unique_lock<std::mutex> g(mu_);
  SleepUntilLocked(g, now_ms_ + ms);
}

void VirtualClock::SleepUntilMs(int64_t deadline_ms) {
  std::unique_lock<std::mutex> g(mu_);
  SleepUntilLocked(g, deadline_ms);
}

void VirtualClock::SleepUntilLocked(std::unique_lock<std::mutex>& g, int64_t until) {
  // With auto-advance at time 100, SleepMs(50) sets the time to 150 and returns without blocking.
  if (auto_advance_ && now_ms_ < until) {
    now_ms_ = until;
    moved_.notify_all();
    return;
  }
  moved_.wait(g, [&] { return now_ms_ >= until; });
}

bool VirtualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             int64_t deadline_ms, const std::function<bool()>& pred) {
  Waiter self{&cv, deadline_ms};
  while (!pred()) {
    // False means the deadline has come, so the predicate's last answer decides the result.
    if (!Enlist(&self)) return pred();
    cv.wait_for(lock, kPollSlice);
    Dismiss(&self);
  }
  return true;
}

// Checking the time and joining the list under one hold of mu_ means an Advance either is seen
// here or finds the waiter listed.
bool VirtualClock::Enlist(Waiter* w) {
  std::lock_guard<std::mutex> g(mu_);
  if (now_ms_ >= w->deadline_ms) return false;
  waiters_.push_back(w);
  return true;
}

// Must run before WaitUntil returns, since the list points at a Waiter on that call's stack.
void VirtualClock::Dismiss(Waiter* w) {
  std::lock_guard<std::mutex> g(mu_);
  std::erase(waiters_, w);
}

void VirtualClock::Advance(int64_t ms) {
  std::lock_guard<std::mutex> g(mu_);
  if (ms > 0) now_ms_ += ms;
  moved_.notify_all();
  // Under mu_: a waiter dismisses itself under mu_ before its condition can go.
  for (Waiter* w : waiters_) {
    if (w->deadline_ms <= now_ms_) w->cv->notify_all();
  }
}

void VirtualClock::SetWallUnixMs(int64_t wall_unix_ms) {
  std::lock_guard<std::mutex> g(mu_);
  // At monotonic 5000, a wall time of 100000 stores 95000, so LocalTime adds back to 100000.
  wall_offset_ms_ = wall_unix_ms - now_ms_;
}

void VirtualClock::SetAutoAdvance(bool on) {
  std::lock_guard<std::mutex> g(mu_);
  auto_advance_ = on;
}

}  // namespace dvr
