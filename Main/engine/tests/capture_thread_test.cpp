/*
 * Drives CCaptureThread with a scripted frame source and a real CFramePipeline on a virtual clock.
 * The fixture starts the pipeline with camera 0 enabled; a test then configures, initialises and
 * starts a thread, offers frames through the source and stops the thread. Progress is followed by
 * counting the waits entered, not by time: once wait n+1 has begun, the n frames before it have
 * gone through the thread's loop and the counters can be compared.
 */
#include "capture_thread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "engine_fakes.h"

namespace dvr::engine {
namespace {

using testing::FakeAlarmBoard;
using testing::TestOwner;

// A board whose wait blocks until a frame is offered or the wait is
// cancelled. A cancel only releases a thread that is already waiting (not
// sticky), and the first `lostCancels` cancels are lost altogether, as a
// cancel landing just before the worker enters its wait would be.
class BlockingSource final : public FrameSource {
 public:
  uint32_t LockWait4GetImageAddr(uint32_t, uint8_t** picture, uint8_t**, uint32_t*, uint8_t*) override {
    std::unique_lock l(mu);
    ++waits;
    cv.notify_all();
    // Sampled under the lock on entry, so only a cancel that arrives during this wait changes the
    // count and ends it.
    const uint64_t seen = cancels;
    cv.wait(l, [&] { return offered > 0 || cancels != seen; });
    // A frame on offer wins over a cancel; with none left the wait ends in a non-zero code and no
    // picture is locked.
    if (offered == 0) return 2;
    --offered;
    *picture = buffer.data();
    locked = true;
    return 0;
  }
  void UnLockWait4GetImageAddr(uint32_t) override {
    std::lock_guard l(mu);
    locked = false;
    ++unlocks;
  }
  void CancelLockWait4GetImageAddr(uint32_t) override {
    std::lock_guard l(mu);
    // A lost cancel neither counts nor notifies, so the waiting thread stays blocked until a later
    // one gets through.
    if (lostCancels > 0) {
      --lostCancels;
      return;
    }
    ++cancels;
    cv.notify_all();
  }
  void Offer(int n) {
    std::lock_guard l(mu);
    offered += n;
    cv.notify_all();
  }
  // The count runs over the source's whole life. The ten-second limit turns a stuck worker into a
  // failed test instead of a hang.
  bool WaitForWaits(int n) {
    std::unique_lock l(mu);
    return cv.wait_for(l, std::chrono::seconds(10), [&] { return waits >= n; });
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(352 * 240 * 2, 0x80);
  int offered = 0, waits = 0, unlocks = 0, lostCancels = 0;
  uint64_t cancels = 0;
  bool locked = false;
};

class CountingOverlay final : public OverlaySink {
 public:
  void DrawFrame(int, const uint8_t*, int, int) override { ++drawn; }
  std::atomic<int> drawn{0};
};

class NullSink final : public FrameSink {
 public:
  bool StoreFrame(const FrameToStore&, uint32_t, const SYSTEMTIME&) override { return true; }
};

class CaptureThreadTest : public ::testing::Test {
 protected:
  CaptureThreadTest() : pipeline(clock, owner, sink, slices, board) {
    settings = std::make_unique<SetupRecords>();
    settings->camera[0].enabled = 1;
    std::array<uint8_t, kCameras> formats{};
    formats[0] = 3;
    EXPECT_TRUE(pipeline.Start(BuildStoreConfig(*settings, formats, true, false), *settings));
    config.format = 3;
    config.width = 352;
    config.height = 240;
    config.overlay = &overlay;
  }
  VirtualClock clock;
  TestOwner owner;
  NullSink sink;
  ChannelSlices slices;
  FakeAlarmBoard board;
  std::unique_ptr<SetupRecords> settings;
  CFramePipeline pipeline;
  BlockingSource source;
  CountingOverlay overlay;
  CaptureConfig config;
};

TEST_F(CaptureThreadTest, FramesAreHandedOnAndStopReleasesABlockedWait) {
  CCaptureThread t(clock, source, false);
  ASSERT_TRUE(t.SetConfig(config, &pipeline));
  ASSERT_TRUE(t.Init(0));
  ASSERT_TRUE(t.Start());
  EXPECT_EQ(t.runningState(), CCaptureThread::kStateRunning);
  source.Offer(5);
  ASSERT_TRUE(source.WaitForWaits(6));  // five frames, then blocked in the board
  EXPECT_EQ(pipeline.FrameCounter(0), 5u);
  EXPECT_EQ(overlay.drawn, 5);
  t.Stop();
  EXPECT_EQ(t.runningState(), CCaptureThread::kStateLeft);
  // The sixth wait was cancelled and locked nothing, so it must not add an unlock to the five.
  EXPECT_EQ(source.unlocks, 5);
  EXPECT_FALSE(source.locked);
}

TEST_F(CaptureThreadTest, CancelsLostBeforeTheWaitDoNotHangTheStop) {
  // Three cancels are swallowed and no frame is offered, so only a fourth can release the worker:
  // Stop has to repeat its cancel until the thread has left.
  source.lostCancels = 3;
  CCaptureThread t(clock, source, false);
  ASSERT_TRUE(t.SetConfig(config, &pipeline) && t.Init(0) && t.Start());
  ASSERT_TRUE(source.WaitForWaits(1));
  t.Stop();
  EXPECT_EQ(t.runningState(), CCaptureThread::kStateLeft);
}

TEST_F(CaptureThreadTest, WithTheTvOutBoardNothingIsDrawnButFramesAreRecorded) {
  CCaptureThread t(clock, source, true);
  ASSERT_TRUE(t.SetConfig(config, &pipeline) && t.Init(0) && t.Start());
  source.Offer(3);
  ASSERT_TRUE(source.WaitForWaits(4));
  t.Stop();
  EXPECT_EQ(overlay.drawn, 0);
  EXPECT_EQ(pipeline.FrameCounter(0), 3u);
}

TEST_F(CaptureThreadTest, RefusesAConfigurationWithoutAFormat) {
  CCaptureThread t(clock, source, false);
  config.format = 0;
  EXPECT_FALSE(t.SetConfig(config, &pipeline));
  t.Stop();  // never started: nothing to do
}

}  // namespace
}  // namespace dvr::engine
