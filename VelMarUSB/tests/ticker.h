#pragma once
// For tests: moves a virtual clock on a millisecond at a time, about as fast
// as real time, while it lives; with a condition, only while it holds.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/clock.h"

namespace dvr::usb::testing {

class Ticker {
 public:
  explicit Ticker(VirtualClock& clock, std::function<bool()> mayAdvance = nullptr)
      : thread_([this, &clock, mayAdvance = std::move(mayAdvance)] {
          while (!stop_) {
            if (!mayAdvance || mayAdvance()) clock.Advance(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~Ticker() {
    stop_ = true;
    thread_.join();
  }
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace dvr::usb::testing
