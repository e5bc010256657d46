/*
 * Checks that waits on the reference clock do not end early and that the ticker keeps an even step
 * until it is stopped. Durations are given in units of 100 ns. Two tests run on a virtual clock
 * that advances by itself, so whole milliseconds can be compared, and one measures real time. The
 * ticker's callback and the test share a vector of tick times under a mutex.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "refclock/ref_ticker.h"
#include "refclock/refclock.h"

namespace dvr {
namespace {

TEST(RefClock, WaitsAtLeastItsTimeOnTheClock) {
  VirtualClock clock;
  clock.SetAutoAdvance(true);
  CRefClock ref(clock);
  // The least wait is the units rounded up to whole milliseconds: 303'030 units are 30.303 ms,
  // hence 31, and a single unit still takes 1 ms.
  struct Case { std::int64_t units, atLeastMs; } cases[] = {{303'030, 31}, {10'000, 1}, {1, 1}, {0, 0}};
  for (const auto& c : cases) {
    const std::int64_t start = clock.NowMs();
    ASSERT_TRUE(ref.Wait(c.units));
    EXPECT_GE(clock.NowMs() - start, c.atLeastMs) << c.units;
  }
  EXPECT_FALSE(ref.Wait(-1));
  EXPECT_STREQ(ref.Name(), "Setup Reference Clock");
}

TEST(RefClock, RealWaitIsNeverShort) {
  CRefClock ref;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(ref.Wait(303'030));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(30'303));
}

// Each tick comes one whole step of the clock after the one before (30.303 ms
// waited on a millisecond clock: 31 ms), and none after the stop.
TEST(RefTicker, TicksEveryStepUntilStopped) {
  VirtualClock clock;
  clock.SetAutoAdvance(true);
  std::mutex mu;
  std::vector<std::int64_t> ticks;
  auto count = [&] {
    std::lock_guard<std::mutex> g(mu);
    return ticks.size();
  };
  CRefTicker ticker;
  ASSERT_TRUE(ticker.Start(303'030, [&] {
    std::lock_guard<std::mutex> g(mu);
    ticks.push_back(clock.NowMs());
  }, &clock));
  EXPECT_TRUE(ticker.running());
  // Real time bounds the loop, so a ticker that does not tick fails the size check below instead
  // of hanging the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (count() < 5 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  // Stop is called without holding mu, because a callback waiting for mu could not finish while
  // the test held it.
  ticker.Stop();
  EXPECT_FALSE(ticker.running());
  std::lock_guard<std::mutex> g(mu);
  ASSERT_GE(ticks.size(), 5u);
  EXPECT_EQ(ticks[0], 31);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(ticks[i] - ticks[i - 1], 31) << i;
  const size_t stopped = ticks.size();
  clock.Advance(1000);
  EXPECT_EQ(ticks.size(), stopped);
}

}  // namespace
}  // namespace dvr
