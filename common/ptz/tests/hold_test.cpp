// The repeat thread of a held button: start, stop, camera change and the
// serialised writes of one dispatcher.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "drives/test_root.h"
#include "ptz/ptz_cameras.h"
#include "ptz/ptz_control.h"
#include "ptz/ptz_hold.h"
#include "ptz/tests/gate_clock.h"
#include "serial/tests/pty_pair.h"

namespace dvr::ptz {
namespace {

using namespace std::chrono_literals;
using test_support::GateClock;

// The defaulted comparison lets EXPECT_EQ compare whole vectors of sends, order included.
struct Sent {
  int flag, type;
  bool operator==(const Sent&) const = default;
};

// Collects what a CPtzHold sends. The sends come from the repeat thread as well as the test
// thread, so the list is locked, and sent() hands out a copy. The function from fn() keeps a
// pointer to the recorder, so the recorder must be declared before the hold and outlive it.
class Recorder {
 public:
  CPtzHold::SendFn fn() {
    return [this](int flag, int type) {
      std::lock_guard l(mu_);
      sent_.push_back({flag, type});
    };
  }
  std::vector<Sent> sent() const {
    std::lock_guard l(mu_);
    return sent_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Sent> sent_;
};

// Runs `release` on another thread (it joins the repeat thread), lets the
// sleeping repeat thread go once it has been told to stop, and waits.
void ReleaseWhileSleeping(CPtzHold& hold, GateClock& clock, int type, const std::function<void()>& release) {
  std::thread t(release);
  // Waking the thread before it is told to stop could let it send a press and sleep again, with
  // nobody left to wake it and the join stuck. The loop gives up after 5000 polls of 1 ms.
  for (int i = 0; i < 5000 && hold.IsRepeating(type); ++i) std::this_thread::sleep_for(1ms);
  clock.WakeOne();
  t.join();
}

// Protocol 3 waits 500 ms before its first send. A release during that wait does not cancel the
// press: it still goes out once the sleep ends, followed by the stop.
TEST(PtzHold, ShortClickSendsOnePressAfterTheIntervalThenTheStop) {
  GateClock clock;
  Recorder rec;
  CPtzHold hold(clock, rec.fn());
  hold.Press(kCmdTiltUp, 3);
  ASSERT_TRUE(clock.WaitForSleeps(1));
  EXPECT_TRUE(rec.sent().empty());  // nothing at the press
  ReleaseWhileSleeping(hold, clock, kCmdTiltUp, [&] { hold.Release(kCmdTiltUp); });
  EXPECT_EQ(rec.sent(), (std::vector<Sent>{{1, kCmdTiltUp}, {0, kCmdTiltUp}}));
  EXPECT_EQ(clock.requested(), (std::vector<int64_t>{500}));
  EXPECT_FALSE(hold.IsHeld(kCmdTiltUp));
}

TEST(PtzHold, HoldRepeatsEveryIntervalAndStopsLast) {
  GateClock clock;
  Recorder rec;
  CPtzHold hold(clock, rec.fn());
  hold.Press(kCmdPanRight, 1);
  // When sleep n begins, n - 1 presses have gone out. The third sleep is left running, so the
  // release meets a sleeping thread; its wake sends the third press, and the stop comes after it.
  for (size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(clock.WaitForSleeps(n));
    EXPECT_EQ(rec.sent().size(), n - 1);
    if (n < 3) clock.WakeOne();
  }
  ReleaseWhileSleeping(hold, clock, kCmdPanRight, [&] { hold.Release(kCmdPanRight); });
  const std::vector<Sent> want{{1, 2}, {1, 2}, {1, 2}, {0, 2}};
  EXPECT_EQ(rec.sent(), want);
  EXPECT_EQ(clock.requested(), (std::vector<int64_t>{50, 50, 50}));
}

TEST(PtzHold, IntervalsByProtocol) {
  // An interval of 0 means that the protocol does not repeat; numbers such as -1 and 50 must give
  // 0 too.
  const std::pair<int, int> cases[] = {{1, 50},  {2, 50},  {31, 50}, {40, 50},  {41, 50}, {3, 500},
                                       {7, 500}, {44, 500}, {45, 500}, {5, 200}, {28, 150}, {39, 125},
                                       {0, 0},   {6, 0},   {49, 0},   {50, 0},   {-1, 0}};
  for (auto [model, ms] : cases) EXPECT_EQ(PtzRepeatInterval(model), ms) << model;
}

// Protocol 6 has interval 0, so press and release are each sent within the call itself and the
// clock is never asked to sleep.
TEST(PtzHold, OtherProtocolsSendAtOnce) {
  GateClock clock;
  Recorder rec;
  CPtzHold hold(clock, rec.fn());
  hold.Press(kCmdZoomIn, 6);
  EXPECT_EQ(rec.sent(), (std::vector<Sent>{{1, kCmdZoomIn}}));
  hold.Release(kCmdZoomIn);
  EXPECT_EQ(rec.sent(), (std::vector<Sent>{{1, kCmdZoomIn}, {0, kCmdZoomIn}}));
  EXPECT_TRUE(clock.requested().empty());
}

TEST(PtzHold, SecondPressStartsNoSecondThread) {
  GateClock clock;
  Recorder rec;
  CPtzHold hold(clock, rec.fn());
  hold.Press(kCmdTiltDown, 44);
  ASSERT_TRUE(clock.WaitForSleeps(1));
  hold.Press(kCmdTiltDown, 44);  // e.g. a viewer's second press without a release
  // The first thread is still asleep, so only a second thread could begin another sleep within
  // these 100 ms.
  EXPECT_FALSE(clock.WaitForSleeps(2, 100ms));
  ReleaseWhileSleeping(hold, clock, kCmdTiltDown, [&] { hold.Release(kCmdTiltDown); });
  EXPECT_EQ(rec.sent(), (std::vector<Sent>{{1, kCmdTiltDown}, {0, kCmdTiltDown}}));
}

TEST(PtzHold, ReleaseOfAGoneSourceSendsTheStop) {
  GateClock clock;
  Recorder rec;
  CPtzHold hold(clock, rec.fn());
  // The third argument names the source of the press. Releasing source 7 must stop its pan and
  // leave the zoom of source 9 held.
  hold.Press(kCmdPanRight, 6, 7);
  hold.Press(kCmdZoomIn, 6, 9);
  hold.ReleaseSource(7);
  EXPECT_FALSE(hold.IsHeld(kCmdPanRight));
  EXPECT_TRUE(hold.IsHeld(kCmdZoomIn));
  hold.ReleaseSource(7);  // nothing left of that source
  EXPECT_EQ(rec.sent(), (std::vector<Sent>{{1, kCmdPanRight}, {1, kCmdZoomIn}, {0, kCmdPanRight}}));

  hold.Press(kCmdTiltUp, 45, 9);  // repeating
  ASSERT_TRUE(clock.WaitForSleeps(1));
  ReleaseWhileSleeping(hold, clock, kCmdTiltUp, [&] { hold.ReleaseSource(9); });
  const std::vector<Sent> all = rec.sent();
  // The first three sends were checked above. Source 9 now holds a repeating tilt and a zoom sent
  // at once, and one call has to end both, the tilt first.
  const std::vector<Sent> tail(all.begin() + 3, all.end());
  EXPECT_EQ(tail, (std::vector<Sent>{{1, kCmdTiltUp}, {0, kCmdTiltUp}, {0, kCmdZoomIn}}));
}

// The window's camera change: the repeat thread ends before the protocol object
// is released, and the later release stops the new camera.
TEST(PtzHold, CameraChangeJoinsTheRepeatThreadFirst) {
  testing::ScopedMachineRoot root;
  testing::PtyPair pty;
  pty.MapAsCom(1, root.path());
  GateClock clock;
  CPtzControl control;
  PtzCameraInfo cam{};
  cam.address = 5;
  // The send function refers to the control object, not to one protocol, so a send goes through
  // whatever protocol is in place at that moment. That is why the repeat thread must have ended
  // before Release below.
  CPtzHold hold(clock, [&](int flag, int type) { PtzSendCommand(control, cam, flag, type); });

  control.Create(1);
  ASSERT_TRUE(control.Open(1, 9600));
  hold.Press(kCmdPanRight, 1);
  ASSERT_TRUE(clock.WaitForSleeps(1));
  clock.WakeOne();
  ASSERT_TRUE(clock.WaitForSleeps(2));
  // StopRepeats ends the thread without sending a stop and leaves the button held, so the later
  // Release still has something to stop. The wake lets one last press out.
  ReleaseWhileSleeping(hold, clock, kCmdPanRight, [&] { hold.StopRepeats(); });
  EXPECT_TRUE(hold.IsHeld(kCmdPanRight));
  control.Release();
  control.Create(6);
  ASSERT_TRUE(control.Open(1, 9600));
  hold.Release(kCmdPanRight);
  // Two press frames of protocol 1, one for each wake, then the seven-byte stop of protocol 6. A
  // stop sent through protocol 1 would show up as a third copy of the first frame.
  const std::vector<uint8_t> want{0x40, 0x43, 0x05, 0x08, 0x90, 0x40, 0x43, 0x05, 0x08, 0x90,
                                  0xFF, 0x05, 0x00, 0x00, 0x00, 0x00, 0x05};
  EXPECT_EQ(pty.Read(want.size()), want);
}

TEST(PtzHold, WritesOfTwoThreadsToOnePortStayWhole) {
  testing::ScopedMachineRoot root;
  testing::PtyPair pty;
  pty.MapAsCom(1, root.path());
  CPtzControl control;
  control.Create(19);  // 9-byte frames
  ASSERT_TRUE(control.Open(1, 115200));
  constexpr int kEach = 150;
  std::vector<uint8_t> got;
  // Reads while the writers run, so that they do not depend on the port buffering all 2700 bytes.
  // The result may be looked at only after the reader is joined.
  std::thread reader([&] { got = pty.Read(2 * kEach * 9, 100); });
  std::thread a([&] { for (int i = 0; i < kEach; ++i) control.PanRight(1, 5, 3); });
  std::thread b([&] { for (int i = 0; i < kEach; ++i) control.TiltUp(1, 5, 2); });
  a.join();
  b.join();
  reader.join();
  // Must hold before the loop, which cuts nine bytes at a time and would run past the end of a
  // shorter result.
  ASSERT_EQ(got.size(), size_t(2 * kEach * 9));
  const std::vector<uint8_t> pan{0xA0, 0xFE, 0x05, 0x01, 0x00, 0x02, 0x03, 0x00, 0xF6};
  const std::vector<uint8_t> tilt{0xA0, 0xFE, 0x05, 0x01, 0x00, 0x04, 0x00, 0x02, 0xF5};
  // The two threads send different frames, so bytes mixed from both match neither. The order in
  // which whole frames arrive is left open.
  for (size_t i = 0; i < got.size(); i += 9) {
    const std::vector<uint8_t> frame(got.begin() + i, got.begin() + i + 9);
    ASSERT_TRUE(frame == pan || frame == tilt) << "frame " << i / 9 << " torn";
  }
}

}  // namespace
}  // namespace dvr::ptz
