// Frame pumps: paused pumps take nothing, resumed ones take every frame, and a
// stop returns whether the pump waits in the board's lock, idles, or is stuck.
#include "frame_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fake_director.h"

namespace dvr::setup {
namespace {

using testing::FakeDirector;

// Polls every millisecond and tests the condition before the deadline, so it is checked at least
// once. The steady clock keeps the time-out right if the system time is changed.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(FramePump, PausedTakesNothingResumedTakesEveryFrame) {
  FakeDirector board(3);
  // A new event is not set, so a pump started on it is paused until Resume().
  auto run = std::make_shared<RunEvent>();
  CFramePump pump(board, 4, 352, 240, run);
  // Atomic because the callback counts on the pump's thread while the test reads it here.
  std::atomic<int> got{0};
  pump.Start([&](const uint8_t*, int channel) {
    EXPECT_EQ(channel, 4);
    ++got;
  });
  board.PostFrame(4, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // No lock call at all shows that a paused pump waits ahead of the board's lock, not inside it.
  EXPECT_EQ(board.locks(4), 0);
  EXPECT_EQ(got, 0);
  pump.Resume();
  for (int i = 2; i <= 6; ++i) board.PostFrame(4, static_cast<uint8_t>(i));
  // Six frames: the one posted during the pause, which the fake kept, and the five posted after
  // it.
  EXPECT_TRUE(WaitFor([&] { return got == 6; })) << got;
  pump.Pause();
  // The stop has to succeed on a paused pump too, wherever its thread is waiting at that moment.
  EXPECT_TRUE(pump.Stop());
  EXPECT_EQ(pump.delivered(), 6u);
}

TEST(FramePump, StopReleasesAPumpWaitingInTheLockOrIdling) {
  FakeDirector board(3);
  auto run = std::make_shared<RunEvent>();
  run->Set();
  CFramePump waiting(board, 0, 352, 240, run);
  waiting.Start([](const uint8_t*, int) {});
  // The fake counts a lock call before blocking and no frame is posted, so at 1 the pump has
  // entered the lock and can leave it only by the cancel.
  ASSERT_TRUE(WaitFor([&] { return board.locks(0) == 1; }));
  EXPECT_TRUE(waiting.Stop());  // the cancel releases the lock
  // This event is never set, so the second pump idles on it and Stop() needs another way to wake
  // it than the board's cancel.
  auto idle_run = std::make_shared<RunEvent>();
  CFramePump idle(board, 1, 352, 240, idle_run);
  idle.Start([](const uint8_t*, int) {});
  EXPECT_TRUE(idle.Stop());
  EXPECT_FALSE(idle_run->IsSet());  // the shell's event is left as it was
}

// A board whose lock ignores the cancel: the stop gives up after its time-out,
// and the callback is never called after Stop returned.
class StuckBoard final : public board::CDirector {
 public:
  StuckBoard() : CDirector({1, 16, 16, 1, 16, 0}) {}
  // Set by the test thread and polled by the pump's thread, hence atomic.
  std::atomic<bool> release{false};
  std::vector<uint8_t> frame = std::vector<uint8_t>(352 * 240 * 2);
  // Ignores the camera and returns only once release is set, then always with a frame, so the
  // thread left behind does get a picture that it must not deliver.
  uint32_t LockWait4GetImageAddr(uint32_t, uint8_t** p, uint8_t**, uint32_t*, uint8_t*) override {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    *p = frame.data();
    return 0;
  }
  // Does nothing on purpose: the lock keeps waiting and Stop() has to run into its time-out.
  void CancelLockWait4GetImageAddr(uint32_t) override {}
  void UnLockWait4GetImageAddr(uint32_t) override {}
  uint32_t VeLTBDSearch(board::SearchRecord*) override { return 0; }
  uint32_t VeLTBDDetailInfo(uint32_t, board::DetailRecord*, uint32_t, board::WindowHandle) override { return 0; }
  uint32_t BoardOpen(uint32_t, uint32_t, const uint32_t*) override { return 0; }
  uint32_t BoardOpenEx(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  uint32_t BoardInit(uint32_t, uint32_t) override { return 0; }
  uint32_t BoardInitEx(uint32_t) override { return 0; }
  void BoardClose() override {}
  int GetCAPTURE_TIME(uint32_t) override { return 0; }
  int CAPTUREFRAME_CONTROL(uint32_t, uint32_t) override { return 1; }
  int CaptureGroupSliceCtrl(uint32_t, const uint32_t*) override { return 1; }
  int CAMERA_SIGNAL(uint32_t*) override { return 1; }
  int DIGITALIN_SIGNAL(uint32_t*, uint32_t, uint32_t) override { return 1; }
  int DIGITALOUT_SIGNAL(uint16_t, uint32_t, uint32_t) override { return 1; }
  int WDOGDisable() override { return 1; }
  int WDOGEnable(uint32_t) override { return 1; }
  uint32_t CaptureVideoTransferON() override { return 0; }
  void CaptureVideoTransferOFF() override {}
  uint32_t LockWait4GetImageAddrEx(uint32_t, uint8_t**, uint32_t*, uint32_t*, uint32_t*) override { return 1; }
  int BRIGHTNESSControl(uint32_t, int32_t) override { return 1; }
  int CONTRASTControl(uint32_t, int32_t) override { return 1; }
  int SHARPNESSControl(uint32_t, int32_t) override { return 1; }
  int HUEControl(uint32_t, int32_t) override { return 1; }
  int SATURATIONUControl(uint32_t, int32_t) override { return 1; }
  int SATURATIONVControl(uint32_t, int32_t) override { return 1; }
};

TEST(FramePump, AStuckPumpIsLeftBehindAndNeverCallsBack) {
  static StuckBoard board;  // outlives the thread left behind
  auto run = std::make_shared<RunEvent>();
  run->Set();
  // Shared with the callback by value, so the counter would still exist if the thread left behind
  // called it late.
  auto calls = std::make_shared<std::atomic<int>>(0);
  {
    // The inner scope destroys the pump while its thread is still in the board's lock, so that
    // thread must not depend on the pump object afterwards.
    CFramePump pump(board, 0, 352, 240, run);
    pump.Start([calls](const uint8_t*, int) { ++*calls; });
    // Gives the thread time to get into the lock before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto t0 = std::chrono::steady_clock::now();
    // False tells the caller that the thread did not end and may still be using the board.
    EXPECT_FALSE(pump.Stop());
    // A generous bound that only catches a stop that hangs; it is not the time-out itself.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  }
  board.release = true;  // the thread left behind gets its frame and ends without calling back
  EXPECT_EQ(*calls, 0);
}

}  // namespace
}  // namespace dvr::setup
