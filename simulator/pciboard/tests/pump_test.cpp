// The machine's pump and the guard: an item cancelled by a guard holder never
// runs, even when the pump had already taken it and only waited for the guard
// (a driver going away while its frame event is due).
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

}  // namespace
}  // namespace dvr::sim
