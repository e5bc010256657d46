// The machine's pump and the guard: an item cancelled by a guard holder never
// runs, even when the pump had already taken it and only waited for the guard
// (a driver going away while its frame event is due). The pump running a
// virtual clock ahead by itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/clock.h"
#include "pci_machine.h"

namespace dvr::sim {
namespace {

template <typename F>
bool WaitFor(F ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(PciMachinePump, ItemCancelledUnderTheGuardNeverRuns) {
  VirtualClock clock;
  PciMachine machine(clock, {});  // no boards: nothing else is queued
  std::atomic<int> ran{0};

  // Cancelled while it waits for the guard.
  machine.GuardEnter();
  const uint32_t taken = machine.ScheduleEvent([&] { ++ran; });
  ASSERT_TRUE(WaitFor([&] { return machine.Busy(); }));
  machine.CancelTimeout(taken);
  machine.GuardLeave();
  machine.SyncWithClock();
  EXPECT_EQ(ran, 0);

  // Cancelled before the pump took it; and one not cancelled runs.
  machine.GuardEnter();
  const uint32_t queued = machine.SetTimeout(10, [&] { ++ran; });
  machine.CancelTimeout(queued);
  machine.ScheduleEvent([&] { ran += 10; });
  machine.GuardLeave();
  clock.Advance(20);
  ASSERT_TRUE(WaitFor([&] { return ran.load() != 0; }));
  machine.SyncWithClock();
  EXPECT_EQ(ran, 10);
}

// Running ahead: the pump moves the clock itself, item by item and never
// more than the step at a time, while allowed; it pauses when not, until a
// poke; and once off, only the clock's owner moves time again.
TEST(PciMachinePump, RunsAheadWhileAllowed) {
  VirtualClock clock;
  PciMachine machine(clock, {});
  std::atomic<bool> allow{true};
  std::atomic<int64_t> first_at{-1}, second_at{-1};
  machine.SetTimeout(10, [&] { first_at = clock.NowMs(); });
  machine.SetTimeout(30, [&] { second_at = clock.NowMs(); });
  machine.RunAhead(&clock, 4, [&] { return allow.load(); });
  ASSERT_TRUE(WaitFor([&] { return second_at.load() >= 0; }));
  EXPECT_EQ(first_at, 10);  // steps of 4 ms, the last one cut short at the item
  EXPECT_EQ(second_at, 30);
  machine.SyncWithClock();
  EXPECT_EQ(clock.NowMs(), 30);  // nothing queued: time stands

  allow = false;
  std::atomic<int> ran{0};
  machine.SetTimeout(20, [&] { ++ran; });
  ASSERT_TRUE(WaitFor([&] { return machine.Paused(); }));
  EXPECT_EQ(clock.NowMs(), 30);
  EXPECT_EQ(ran, 0);
  allow = true;
  machine.Poke();
  ASSERT_TRUE(WaitFor([&] { return ran.load() == 1; }));
  EXPECT_EQ(clock.NowMs(), 50);

  machine.RunAhead(nullptr, 0, {});
  machine.SetTimeout(5, [&] { ++ran; });
  machine.SyncWithClock();
  EXPECT_EQ(clock.NowMs(), 50);
  EXPECT_EQ(ran, 1);
  clock.Advance(5);
  machine.SyncWithClock();
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace dvr::sim
