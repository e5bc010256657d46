/*
 * Exercises a virtual clock that the tests advance by hand, and the calendar helpers for
 * SYSTEMTIME. The threaded tests park a second thread on virtual time and move the clock from the
 * main one. The wall time test sets the zone to UTC, so its expected fields do not depend on the
 * machine.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/clock.h"

namespace dvr {
namespace {

TEST(VirtualClock, SleeperWakesOnlyWhenTimeArrives) {
  VirtualClock clock;
  std::atomic<bool> woke{false};
  std::thread t([&] {
    clock.SleepUntilMs(1000);
    woke = true;
  });
  clock.Advance(999);
  // Gives the thread real time to wake too early; a slow start cannot fail the test, as 999 is
  // still short of 1000.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woke);
  clock.Advance(1);
  t.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(clock.NowMs(), 1000);
}

TEST(VirtualClock, WaitUntilTimesOutOnVirtualDeadline) {
  VirtualClock clock;
  std::mutex mu;
  std::condition_variable cv;
  bool flag = false;
  std::thread t([&] {
    std::unique_lock<std::mutex> lock(mu);
    // Nothing sets flag or notifies cv, so the false result comes from the virtual deadline alone.
    EXPECT_FALSE(clock.WaitUntil(lock, cv, 500, [&] { return flag; }));
  });
  clock.Advance(500);
  t.join();
}

TEST(VirtualClock, WallTimeCrossesMidnight) {
  setenv("TZ", "UTC", 1);
  tzset();
  // The day of week is given as 0 because the conversion ignores it; 600 ms later the time is
  // 00:00:00.100 on 1 January 2027.
  VirtualClock clock(UnixMsFromSystemTime({2026, 12, 0, 31, 23, 59, 59, 500}));
  EXPECT_EQ(clock.LocalTime().wYear, 2026);
  clock.Advance(600);
  const SYSTEMTIME t = clock.LocalTime();
  EXPECT_EQ(t.wYear, 2027);
  EXPECT_EQ(t.wMonth, 1);
  EXPECT_EQ(t.wDay, 1);
  EXPECT_EQ(t.wMilliseconds, 100);
  EXPECT_EQ(t.wDayOfWeek, 5);  // Friday
}

TEST(SystemTime, ValidityAndOrder) {
  const struct {
    SYSTEMTIME t;
    bool valid;
  } cases[] = {
      {{2024, 2, 0, 29, 0, 0, 0, 0}, true},          {{2023, 2, 0, 29, 0, 0, 0, 0}, false},
      {{2000, 2, 0, 29, 23, 59, 59, 999}, true},     {{1900, 2, 0, 29, 0, 0, 0, 0}, false},
      {{2024, 2, 0, 30, 0, 0, 0, 0}, false},         {{2024, 4, 0, 31, 0, 0, 0, 0}, false},
      {{2024, 12, 0, 31, 0, 0, 0, 0}, true},         {{2023, 13, 0, 1, 0, 0, 0, 0}, false},
      {{2024, 1, 0, 0, 0, 0, 0, 0}, false},          {{2023, 1, 0, 1, 24, 0, 0, 0}, false},
      {{2024, 1, 0, 1, 0, 0, 0, 1000}, false},       {{1600, 1, 0, 1, 0, 0, 0, 0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsValidSystemTime(c.t), c.valid) << c.t.wYear << "-" << c.t.wMonth << "-" << c.t.wDay << " " << c.t.wHour
                                                << ":" << c.t.wMilliseconds;
  EXPECT_LT(CompareSystemTime({2023, 1, 0, 1, 0, 0, 0, 0}, {2024, 1, 0, 1, 0, 0, 0, 0}), 0);
  EXPECT_FALSE(SameDay({2023, 1, 0, 1, 0, 0, 0, 0}, {2024, 1, 0, 1, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace dvr
