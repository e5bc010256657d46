#pragma once
// A test clock whose sleeps block until the test lets them go, one at a time,
// so every frame of a repeat thread can be counted.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/clock.h"

namespace dvr::ptz::test_support {

class GateClock final : public Clock {
 public:
  int64_t NowMs() const override {
    std::lock_guard l(mu_);
    return now_;
  }
  SYSTEMTIME LocalTime() const override { return {}; }
  void SleepMs(int64_t ms) override {
    std::unique_lock l(mu_);
    requested_.push_back(ms);
    const int ticket = int(requested_.size());
    cv_.notify_all();
    cv_.wait(l, [&] { return woken_ >= ticket; });
    now_ += ms;
  }
  void SleepUntilMs(int64_t d) override { SleepMs(std::max<int64_t>(0, d - NowMs())); }
  bool WaitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, int64_t,
                 const std::function<bool()>& pred) override {
    return pred();
  }
  // Whether `n` sleeps have begun in all within `limit`.
  bool WaitForSleeps(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, limit, [&] { return requested_.size() >= n; });
  }
  void WakeOne() {
    std::lock_guard l(mu_);
    ++woken_;
    cv_.notify_all();
  }
  std::vector<int64_t> requested() const {
    std::lock_guard l(mu_);
    return requested_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int64_t> requested_;
  int woken_ = 0;
  int64_t now_ = 0;
};

}  // namespace dvr::ptz::test_support
