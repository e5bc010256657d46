#include <gtest/gtest.h>

#include <chrono>

#include "refclock/refclock.h"

namespace dvr {
namespace {

TEST(RefClock, WaitsAtLeastItsTimeOnTheClock) {
  VirtualClock clock;
  clock.SetAutoAdvance(true);
  CRefClock ref(clock);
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

}  // namespace
}  // namespace dvr
