/*
 * Drives the alarm monitor through fakes for the board, the event marker and the owner, mostly by
 * running its cycles by hand on a virtual clock. Tests change the settings, call Configure to
 * build and load the set-up, then feed sensor inputs, pictures or audio levels. They check which
 * cameras were marked, which output words and watchdog values reached the board, and which sounds
 * were asked for. Only two tests start the real thread.
 */
#include "alarm_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "engine_fakes.h"
#include "settings/sensor_hold.h"

namespace dvr::engine {
namespace {

using testing::FakeAlarmBoard;
using testing::RecordingMarker;
using testing::TestOwner;

class AlarmMonitorTest : public ::testing::Test {
 protected:
  AlarmMonitorTest() : monitor(clock, board, marker, owner) {
    settings = std::make_unique<SetupRecords>();
    formats.fill(1);
  }
  // Tests change the settings first and then call this. The resets give a test that configures
  // again a fresh start, but the words recorded by the fake board stay, so such a test clears them
  // itself.
  void Configure() {
    config = BuildStoreConfig(*settings, formats, true, false);
    monitor.Configure(config, *settings);
    monitor.Reset();
    monitor.ResetSensors();
    monitor.ResetHolds();
  }
  // n alarm cycles, 100 ms apart.
  void Cycles(int n) {
    for (int i = 0; i < n; ++i) {
      // Time moves before the cycle runs, so the first cycle already sees 100 ms elapsed. Ten
      // cycles make one second, which the hold tests count on.
      clock.Advance(100);
      monitor.RunCycle();
    }
  }
  // Gives 0 also when nothing was written yet, so a 0 by itself does not prove that the outputs
  // were switched off.
  uint16_t Word() { return board.words.empty() ? 0 : board.words.back(); }

  VirtualClock clock;
  FakeAlarmBoard board;
  RecordingMarker marker;
  TestOwner owner;
  std::unique_ptr<SetupRecords> settings;
  std::array<uint8_t, kCameras> formats{};
  StoreConfig config;
  CAlarmMonitor monitor;
};

TEST_F(AlarmMonitorTest, DigitalIoCounts) {
  struct Case {
    // Two set-up codes in, then inputs and outputs of the first and second unit. Code 4 gives 16
    // and 16 in first place, while the last row, 5 with 4, expects nothing from either.
    uint8_t a, b, in0, out0, in1, out1;
  } cases[] = {{0, 0, 0, 0, 0, 0}, {1, 0, 4, 2, 0, 0}, {2, 1, 4, 4, 4, 2}, {3, 3, 8, 4, 8, 4},
               {4, 2, 16, 16, 4, 4}, {5, 4, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    const DioConfig d = DioConfigOf(c.a, c.b);
    EXPECT_EQ(d.inputs[0], c.in0);
    EXPECT_EQ(d.outputs[0], c.out0);
    EXPECT_EQ(d.inputs[1], c.in1);
    EXPECT_EQ(d.outputs[1], c.out1);
  }
}

TEST_F(AlarmMonitorTest, FlickeringSensorNeverFiresASteadyOneFiresOnTheSecondReading) {
  settings->camera[0].sensorOn = 1;
  settings->camera[0].sensorPolarity = 0;  // rests low
  SetMask16(settings->camera[0].sensorCameras, 0x0006);
  Configure();
  // The odd number of readings ends on 0, the resting level, so the high reading that follows
  // counts as a change and starts the count afresh.
  for (int i = 0; i < 21; ++i) {
    board.inputs = (i % 2) ? 1 : 0;
    Cycles(1);
  }
  monitor.CheckSensorEvents();
  EXPECT_TRUE(marker.marks.empty());

  board.inputs = 1;
  Cycles(1);  // differs from the last reading: counting starts
  monitor.CheckSensorEvents();
  EXPECT_TRUE(marker.marks.empty());
  Cycles(1);  // second equal reading: settles high, fires
  monitor.CheckSensorEvents();
  EXPECT_EQ(marker.Count(1, kEventSensor), 1);
  EXPECT_EQ(marker.Count(2, kEventSensor), 1);
  EXPECT_EQ(marker.Count(0, kEventSensor), 0);
  marker.Clear();
  Cycles(5);  // staying high fires no more
  monitor.CheckSensorEvents();
  EXPECT_TRUE(marker.marks.empty());
  EXPECT_FALSE(board.dirtyOnEntry);  // the values are cleared before every read
}

TEST_F(AlarmMonitorTest, SensorHoldMarksEveryCycleUntilItEnds) {
  settings->camera[3].sensorOn = 1;
  settings->camera[3].sensorPolarity = 1;  // rests high: fires when low
  SetMask16(settings->camera[3].sensorCameras, 0x0001);
  // The hold is taken from the marked camera 0, not from camera 3 whose sensor fires: 2 s at 100
  // ms a cycle gives the 20 marks expected below.
  settings->camera[0].eventHold = 2;  // camera 1's hold: 2 s
  Configure();
  // Input 3 alone is low, which is the firing level for a sensor that rests high.
  board.inputs = 0xFFFF & ~(1u << 3);
  Cycles(2);
  monitor.CheckSensorEvents();
  EXPECT_EQ(marker.Count(0, kEventSensor), 0);  // a hold starts; the alarm thread marks
  Cycles(20);
  EXPECT_EQ(marker.Count(0, kEventSensor), 20);
  Cycles(5);
  EXPECT_EQ(marker.Count(0, kEventSensor), 20);  // past the hold end
}

// One hold unit is ten seconds, or 100 cycles, and hold 0 still switches the outputs on for one
// cycle. The sensor goes back to rest right after firing, so the count shows that the hold alone
// keeps the outputs on.
TEST_F(AlarmMonitorTest, OutputHoldTable) {
  struct Case {
    uint8_t hold;  // tens of seconds
    int ticks_on;
  } cases[] = {{0, 1}, {1, 100}, {3, 300}};
  for (const Case& c : cases) {
    settings = std::make_unique<SetupRecords>();
    settings->camera[0].sensorOn = 1;
    SetMask16(settings->camera[0].sensorOutputs, 0x0005);
    SetSensorHoldTime(settings->camera[0], c.hold);
    Configure();
    board.words.clear();
    board.inputs = 1;
    Cycles(2);  // fires in the second cycle, whose outputs are then on
    board.inputs = 0;
    // The first on-cycle was already run above, so this covers the rest of the hold and a few
    // cycles beyond it, enough to see the outputs go off.
    Cycles(c.ticks_on + 5);
    int on = 0;
    for (uint16_t w : board.words) on += (w == 0x0005);
    EXPECT_EQ(on, c.ticks_on) << "hold " << int{c.hold};
    EXPECT_EQ(Word(), 0);
  }
}

TEST_F(AlarmMonitorTest, VideoLossOutputsRunTheirTimeThenTheAlarmClears) {
  settings->common.lossOutputs[0] = 0x10;
  settings->common.lossOutputs[1] = 0x80;
  settings->common.lossOutputHold = 3;
  Configure();
  monitor.SetVideoLossAlarm(true);
  Cycles(300);
  // The two settings bytes form one word with the first byte low: 0x10 and 0x80 give 0x8010. Hold
  // 3 lasts 300 cycles. The alarm is already cleared after the last of them, but the off word is
  // written only by cycle 301.
  for (uint16_t w : board.words) EXPECT_EQ(w, 0x8010);
  EXPECT_FALSE(monitor.GetVideoLossAlarm());
  Cycles(1);
  EXPECT_EQ(Word(), 0);
  EXPECT_FALSE(monitor.OutputFlag());
}

TEST_F(AlarmMonitorTest, WatchdogIsReArmedWithTheValueItWasEnabledWith) {
  Configure();
  monitor.SetWatchdog(true, 5);
  Cycles(2);
  monitor.KickWatchdog();
  // Value 5 reaches the board as 6: once on enabling, once in each of the two cycles and once for
  // the kick. Switching off adds a single -1, and the later cycles and kick add nothing, hence
  // five entries in all.
  EXPECT_EQ(board.watchdog, (std::vector<int>{6, 6, 6, 6}));
  monitor.ControlWatchdog(0, 0);
  Cycles(2);
  monitor.KickWatchdog();  // off: nothing
  EXPECT_EQ(board.watchdog.back(), -1);
  EXPECT_EQ(board.watchdog.size(), 5u);
}

TEST_F(AlarmMonitorTest, StopOutputsSwitchesEverythingOff) {
  Configure();
  monitor.SetWatchdog(true, 9);
  ASSERT_TRUE(monitor.StartThread());
  monitor.StopOutputs();
  EXPECT_FALSE(monitor.threadRunning());
  // The thread has ended by now, so the fake board's records can be read without its lock.
  EXPECT_EQ(board.watchdog.back(), -1);
  EXPECT_EQ(Word(), 0);
}

TEST_F(AlarmMonitorTest, NightSensitivityByHour) {
  settings->camera[0].daySensitivity = 10;
  settings->camera[0].nightSensitivity = 4;
  settings->camera[0].nightOn = 1;
  settings->camera[0].nightStartHour = 22;
  settings->camera[0].nightEndHour = 6;  // past midnight
  settings->camera[1] = settings->camera[0];
  settings->camera[1].nightStartHour = 1;
  settings->camera[1].nightEndHour = 5;
  Configure();
  struct Case {
    int camera, hour, level;
  } cases[] = {{0, 21, 50}, {0, 22, 20}, {0, 0, 20}, {0, 5, 20}, {0, 6, 50},
               {1, 0, 50},  {1, 1, 20},  {1, 4, 20}, {1, 5, 50}};
  for (const Case& c : cases) {
    monitor.SetMotionLevel(c.camera, c.hour);
    EXPECT_EQ(monitor.MotionLevel(c.camera), c.level) << c.camera << " at " << c.hour;
  }
  settings->camera[0].nightOn = 0;
  Configure();
  // Hour 23 lies inside the night window, so the day level here comes from the switch alone.
  monitor.SetMotionLevel(0, 23);
  EXPECT_EQ(monitor.MotionLevel(0), 50);
}

class MotionCheck : public AlarmMonitorTest {
 protected:
  void SetUp() override {
    CameraInfo& cam = settings->camera[2];
    cam.enabled = 1;
    cam.rectCount = 1;
    cam.rectLeft[0] = 0;
    cam.rectTop[0] = 0;
    cam.rectRight[0] = 20;
    cam.rectBottom[0] = 20;
    cam.rectClass[0] = 1;
    cam.daySensitivity = 2;  // level 10
    cam.eventHold = 5;
    SetMask16(cam.motionOutputs1, 0x0100);
    cam.motionOutputHold = 1;
    settings->common.motionSound = 1;
    Configure();
    still.assign(704 * 480 * 2, 0x80);
    moved = still;
    // Brightens a 64 x 64 block in the top left corner, inside the rectangle's cells. In UYVY the
    // luma is the odd byte of each pixel's pair, so pixel (1, 1) is at (704 + 1) x 2 + 1 = 1411.
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) moved[(size_t(y) * 704 + x) * 2 + 1] = 0xF0;
  }
  bool Check(const std::vector<uint8_t>& pic) {
    monitor.SampleLuma(pic.data(), 1, 704, 480, 2);
    return monitor.CheckMotion(2);
  }
  std::vector<uint8_t> still, moved;
};

TEST_F(MotionCheck, SamplesAreComparedAtMostEvery200Ms) {
  EXPECT_FALSE(Check(still));  // first call only stores
  clock.Advance(100);
  EXPECT_FALSE(Check(moved));  // too early: not even looked at
  clock.Advance(100);
  // Motion is found only because the early call left the stored sample alone: had it taken over
  // the moved picture, there would be no difference now.
  EXPECT_TRUE(Check(moved));
  EXPECT_EQ(marker.Count(2, kEventMotion), 1);
  EXPECT_EQ(owner.sounds, std::vector<std::string>{"beep 3200 50"});
  monitor.RunCycle();
  EXPECT_EQ(Word(), 0x0100);  // class-1 outputs
  clock.Advance(200);
  EXPECT_FALSE(Check(moved));  // no change since the last sample
}

TEST_F(MotionCheck, HoldMarksEachLaterCheckUntilItEnds) {
  Check(still);
  clock.Advance(200);
  ASSERT_TRUE(Check(moved));
  marker.Clear();
  int marked = 0;
  // The picture no longer changes, so the marks come from the hold while the check itself returns
  // false. With a 5 s hold the checks at 200 to 5000 ms mark, 25 in all with the end included, and
  // the last five do not.
  for (int t = 200; t <= 6000; t += 200) {
    clock.Advance(200);
    EXPECT_FALSE(Check(moved));
    if (t <= 5000) ++marked;
  }
  EXPECT_EQ(marker.Count(2, kEventMotion), marked);
  EXPECT_FALSE(monitor.MotionHoldOn(2));
}

TEST_F(MotionCheck, NoCheckForACameraWithoutZones) {
  settings->camera[2].rectCount = 0;
  Configure();
  Check(still);
  clock.Advance(200);
  EXPECT_FALSE(Check(moved));
}

TEST_F(MotionCheck, ZoneCountsFromTheFilesAreClamped) {
  MotionZoneBlock& z = settings->mdset.zones[2];
  z.polygonCount = 1000;
  // Sets impossible point counts everywhere first, since polygon 0 then gets its real count of 3.
  // The rectangle count of 200 is cut to 16 when the set-up is built.
  for (auto& p : z.polygons) p.pointCount = 1 << 30;
  z.polygons[0].cls = 2;
  z.polygons[0].pointCount = 3;
  z.polygons[0].points[0] = {0, 0};
  z.polygons[0].points[1] = {200, 0};
  z.polygons[0].points[2] = {0, 200};
  settings->camera[2].rectCount = 200;
  Configure();
  Check(still);
  clock.Advance(200);
  EXPECT_TRUE(Check(moved));
}

TEST_F(MotionCheck, PolygonZoneAloneEnablesTheCheck) {
  // Without rectangles the motion entry of the set-up is off, so the detection below rests on the
  // polygon. Its class 2 also selects the second sound, here a file in place of the beep.
  settings->camera[2].rectCount = 0;
  MotionZoneBlock& z = settings->mdset.zones[2];
  z.polygonCount = 1;
  z.polygons[0].cls = 2;
  z.polygons[0].pointCount = 4;
  z.polygons[0].points[0] = {0, 0};
  z.polygons[0].points[1] = {100, 0};
  z.polygons[0].points[2] = {100, 100};
  z.polygons[0].points[3] = {0, 100};
  settings->mdset.playKind2 = 1;
  std::strcpy(settings->mdset.soundFile2, "alarm2.wav");
  Configure();
  Check(still);
  clock.Advance(200);
  EXPECT_TRUE(Check(moved));
  EXPECT_EQ(owner.sounds, std::vector<std::string>{"alarm2.wav"});
}

TEST_F(AlarmMonitorTest, AudioLevelMarksAndHolds) {
  settings->camera[4].audioOn = 1;
  settings->camera[4].eventHold = 1;
  SetMask16(settings->camera[4].audioOutputs, 0x0002);
  settings->camera[4].audioOutputHold = 0;
  settings->camera[5].audioOn = 0;
  Configure();
  // Camera 5 has audio alarms off, so a loud level must leave no mark.
  monitor.OnAudioLevel(5, true);
  EXPECT_TRUE(marker.marks.empty());
  monitor.OnAudioLevel(4, true);
  EXPECT_EQ(marker.Count(4, kEventAudio), 1);
  clock.Advance(500);
  // The level is quiet again, but 500 ms is within the 1 s hold and marks once more. At 1100 ms
  // the hold is over and the count stays at 2.
  monitor.OnAudioLevel(4, false);
  EXPECT_EQ(marker.Count(4, kEventAudio), 2);
  clock.Advance(600);
  monitor.OnAudioLevel(4, false);
  EXPECT_EQ(marker.Count(4, kEventAudio), 2);
  // The output is still on although 1100 ms have passed on the clock: its hold is counted in
  // cycles, and this is the first one run.
  monitor.RunCycle();
  EXPECT_EQ(Word(), 0x0002);  // hold 0: one tick
  monitor.RunCycle();
  EXPECT_EQ(Word(), 0);
}

TEST_F(AlarmMonitorTest, ThreadRunsCyclesOnTheClockAndStopsPromptly) {
  settings->camera[0].sensorOn = 1;
  Configure();
  ASSERT_TRUE(monitor.StartThread());
  // The monitor's thread writes the words while the test polls them, so the count is read under
  // the board's lock.
  auto written = [&] {
    std::lock_guard g(board.mu);
    return board.words.size();
  };
  // Up to two seconds of real time: a slow (sanitized, two-core) run still
  // gets its three cycles; a quick one leaves at once.
  for (int i = 0; i < 400 && written() < 3; ++i) {
    clock.Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  monitor.StopThread();
  std::lock_guard g(board.mu);
  EXPECT_GE(board.words.size(), 3u);
}

}  // namespace
}  // namespace dvr::engine
