#pragma once
// A thread that calls a function every step of the reference clock until it
// is stopped: the overlay update threads' pace (30.303 ms).
//
// Threads: Start and Stop on the owner's thread; the function runs on the
// ticker's own thread and must not call Stop.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "base/clock.h"

namespace dvr {

class CRefTicker {
 public:
  CRefTicker() = default;
  ~CRefTicker() { Stop(); }
  CRefTicker(const CRefTicker&) = delete;
  CRefTicker& operator=(const CRefTicker&) = delete;

  // Calls `tick` after every `step` (100-nanosecond units) waited on the
  // reference clock: `clock` (a test's virtual one) or, when null, the
  // system's precise clock. True when the thread runs (already, or now).
  bool Start(std::int64_t step, std::function<void()> tick, Clock* clock = nullptr);
  // Waits for the step in hand (at most one), then the thread has ended.
  void Stop();
  bool running() const { return thread_.joinable(); }

 private:
  void Loop(std::int64_t step, Clock* clock);

  std::function<void()> tick_;  // set before the thread starts
  std::atomic<bool> run_{false};
  std::thread thread_;  // owner's thread only
};

}  // namespace dvr
