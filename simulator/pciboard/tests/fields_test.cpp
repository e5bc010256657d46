// A decoder's fields: one that neither captures nor signals its frames sleeps
// instead of ticking, and keeps its field phase all the same: its parity
// follows the clock, and once its frame signal is on, its interrupts come on
// the field boundaries it would have had.
#include <gtest/gtest.h>

#include <vector>

#include "base/clock.h"
#include "board_ids.h"
#include "pci_machine.h"

namespace dvr::sim {
namespace {

constexpr int64_t kFieldUs = 16667;  // NTSC

// Decoder d of the first board begins its fields at kFieldUs + 1300 d after
// the machine's start (time 0), one each kFieldUs.
int64_t FirstFieldUs(int d) { return kFieldUs + 1300 * d; }

// Fields decoder d has begun by `now_us`.
int64_t FieldsBy(int d, int64_t now_us) {
  return now_us < FirstFieldUs(d) ? 0 : (now_us - FirstFieldUs(d)) / kFieldUs + 1;
}

TEST(PciMachineFields, SleepingDecoderKeepsItsFieldPhase) {
  VirtualClock clock;
  PciMachine machine(clock, {velmar2d::kTorva200});
  auto check_parities = [&] {
    for (int d = 0; d < 8; ++d) {
      ASSERT_EQ(machine.FieldParity(0, d), FieldsBy(d, clock.NowMs() * 1000) & 1)
          << "decoder " << d << " at " << clock.NowMs() << " ms";
    }
  };
  // Nothing switched on: every decoder sleeps after its first field.
  for (int i = 0; i < 40; ++i) {
    clock.Advance(7);
    machine.SyncWithClock();
    check_parities();
  }

  // Decoder 5's frame signal: bridge 1, GPIO pin 1, on this model.
  constexpr uint32_t kBridge1 = 0xE0001000;
  std::vector<int64_t> signalled_ms;
  const uint32_t handle = machine.ConnectIrq(17, true, [&](uint32_t) {
    signalled_ms.push_back(machine.NowMs());
    machine.WriteRegister32(kBridge1 + 0x10C, 1u << 4);  // acknowledged
    return true;
  });
  ASSERT_NE(handle, 0u);
  machine.UnmaskIrq(handle);
  machine.WriteRegister32(kBridge1 + 0xDC, 1u << 4);
  machine.WriteRegister32(kBridge1 + 0xE0, 0x10u << 8);
  const int64_t from_us = clock.NowMs() * 1000;
  for (int i = 0; i < 40; ++i) {
    clock.Advance(3);
    machine.SyncWithClock();
    check_parities();
  }
  std::vector<int64_t> expected_ms;
  for (int64_t n = FieldsBy(5, from_us); n < FieldsBy(5, clock.NowMs() * 1000); ++n) {
    expected_ms.push_back((FirstFieldUs(5) + n * kFieldUs) / 1000);
  }
  EXPECT_FALSE(expected_ms.empty());
  EXPECT_EQ(signalled_ms, expected_ms);

  // Switched off again: it sleeps on, in phase.
  machine.WriteRegister32(kBridge1 + 0xE0, 0);
  for (int i = 0; i < 20; ++i) {
    clock.Advance(11);
    machine.SyncWithClock();
    check_parities();
  }
  EXPECT_EQ(signalled_ms.size(), expected_ms.size());
}

}  // namespace
}  // namespace dvr::sim
