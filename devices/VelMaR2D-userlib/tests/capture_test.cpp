// Capture through the library's exported functions on simulated boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "VelMaR2D.h"
#include "capture_board.h"
#include "pci_machine.h"
#include "picture.h"

namespace {

using dvr::sim::PciMachine;

// One machine with the given boards on a virtual clock, installed as the
// library's platform.
struct Rig {
  explicit Rig(std::vector<uint32_t> models) {
    machine = std::make_shared<PciMachine>(clock, std::move(models), scenario);
    velmar2d_userlib::UseDriverPlatform([m = machine] { return m; });
  }
  ~Rig() {
    TORVA100_no_BoardClose();
    velmar2d_userlib::UseDriverPlatform(nullptr);
  }
  // Moves time on in small steps, letting the machine catch up each time.
  void Run(int64_t ms, int64_t step = 4) {
    for (int64_t t = 0; t < ms; t += step) {
      clock.Advance(step);
      machine->SyncWithClock();
    }
  }
  // Moves time on until `done` holds, giving the threads that take frames
  // real time to run (on a loaded machine they may not have run at all
  // while a short stretch of virtual time went by); false at the deadline.
  template <class F>
  bool RunUntil(F done, int real_ms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Run(200);
      std::this_thread::yield();
    }
    return true;
  }
  dvr::VirtualClock clock;
  std::shared_ptr<dvr::sim::Scenario> scenario = std::make_shared<dvr::sim::Scenario>();
  std::shared_ptr<PciMachine> machine;
};

struct Family {
  uint32_t model;
  const char* name;
};

// Brings a board up the way the recorder does, through one family's functions.
struct Api {
  uint32_t (*search)(uint32_t*);
  uint32_t (*detail)(uint32_t, uint32_t*);
  uint32_t (*open)(uint32_t, uint32_t, const uint32_t*);
  uint32_t (*init)();
  uint32_t (*on)();
  void (*off)();
  uint32_t (*lock)(uint32_t, uint8_t**, uint32_t*, uint32_t*, uint32_t*);
  void (*unlock)(uint32_t);
  void (*cancel)(uint32_t);
  int (*signal)(uint32_t*);
  int (*inputs)(uint32_t*);
};

#define API(P)                                                                                   \
  Api {                                                                                          \
    P##dw_VeLTBDSearch, P##dw_VeLTBDDetailInfo, P##dw_BoardOpen, P##dw_BoardInit,                \
        P##dw_CaptureVideoTransferON, P##no_CaptureVideoTransferOFF, P##dw_LockWait4GetImageAddrEx, \
        P##no_UnLockWait4GetImageAddr, P##no_CancelLockWait4GetImageAddr, P##bl_CAMERA_SIGNAL,    \
        P##bl_DIGITALIN_SIGNAL                                                                   \
  }

Api ApiFor(uint32_t model) {
  switch (model) {
    case velmar2d::kTorva200: return API(TORVA200_);
    case velmar2d::kTorva100: return API(TORVA100_);
    case velmar2d::kTorva50: return API(TORVA50_);
    case velmar2d::kZar8n16: return API(ZAR8n16_);
    default: return API(KEV8n16_);
  }
}

void BringUp(const Api& api, const std::vector<uint32_t>& formats, uint32_t expect_model) {
  uint32_t found[17] = {};
  ASSERT_EQ(api.search(found), 0u);
  ASSERT_EQ(found[0], 1u);
  ASSERT_EQ(found[1], expect_model);
  uint32_t detail[10] = {};
  ASSERT_EQ(api.detail(0, detail), 0u);
  EXPECT_EQ(detail[1], 2u);
  ASSERT_EQ(api.open(1, 0, formats.data()), 0u);
  ASSERT_EQ(api.init(), 0u);
  ASSERT_EQ(api.on(), 0u);
}

// Capture threads, one per camera: lock, read the drawn camera number, unlock.
struct Capture {
  Capture(const Api& a, std::vector<uint32_t> cams) : api(a), cameras(std::move(cams)) {
    for (uint32_t cam : cameras) {
      threads.emplace_back([this, cam] {
        while (run) {
          uint8_t* picture = nullptr;
          uint32_t w = 0, h = 0, stamp = 0;
          if (api.lock(cam, &picture, &w, &h, &stamp) != 0) continue;
          const auto read = dvr::sim::ReadFrameStamp(picture, static_cast<int>(w), static_cast<int>(h));
          api.unlock(cam);
          std::lock_guard<std::mutex> g(mu);
          if (!read) {
            ++unreadable[cam];
          } else if (read->camera != static_cast<int>(cam) + 1) {
            ++misfiled[cam];
          } else {
            ++frames[cam];
          }
        }
      });
    }
  }
  // Whether every camera has had a frame of its own.
  bool AllSeen() {
    std::lock_guard<std::mutex> g(mu);
    return std::all_of(cameras.begin(), cameras.end(), [&](uint32_t cam) { return frames[cam] > 0; });
  }
  void Stop() {
    run = false;
    for (uint32_t cam : cameras) api.cancel(cam);
    for (auto& t : threads) t.join();
    threads.clear();
  }
  ~Capture() {
    if (!threads.empty()) Stop();
  }
  const Api& api;
  std::vector<uint32_t> cameras;
  std::atomic<bool> run{true};
  std::vector<std::thread> threads;
  std::mutex mu;
  std::map<uint32_t, int> frames, misfiled, unreadable;
};

// The board writes a camera's picture once and afterwards only what changes
// (digits, bar, motion): every frame must still be the whole picture, after
// motion has gone and after a loss of signal too. Bar rows are left out (the
// bar's place follows scenario time, which the frame does not carry).
TEST(Pictures, EveryFrameIsTheWholePictureWhateverChanged) {
  Rig rig({velmar2d::kTorva100});
  rig.scenario->SetMotion(1, 0, dvr::sim::Rect{100, 100, 300, 200});
  rig.scenario->SetMotion(1, 300, std::nullopt);
  rig.scenario->SetSignal(2, 200, false);
  rig.scenario->SetSignal(2, 400, true);
  const Api api = ApiFor(velmar2d::kTorva100);
  std::vector<uint32_t> formats(16, 0);
  formats[0] = formats[1] = 3;  // 352 x 240: one field a frame, either parity
  BringUp(api, formats, velmar2d::kTorva100);
  rig.Run(1000);
  for (uint32_t cam : {0u, 1u}) {
    SCOPED_TRACE(cam);
    uint8_t* picture = nullptr;
    uint32_t w = 0, h = 0, stamp = 0;
    ASSERT_EQ(api.lock(cam, &picture, &w, &h, &stamp), 0u);
    ASSERT_EQ(w, 352u);
    ASSERT_EQ(h, 240u);
    const auto read = dvr::sim::ReadFrameStamp(picture, 352, 240);
    ASSERT_TRUE(read);
    dvr::sim::PictureRow what;
    what.camera = static_cast<int>(cam) + 1;
    what.frame = read->frame;
    std::vector<uint8_t> row(352 * 2);
    int matching_parities = 0;
    for (int parity : {0, 1}) {
      bool same = true;
      for (int i = 0; i < 240 && same; ++i) {
        const int y = 2 * i + parity;
        if (y * 30 / 480 >= 27) continue;  // the bar's rows
        dvr::sim::DrawCameraRow(what, y, 352, row.data());
        same = std::equal(row.begin(), row.end(), picture + i * 352 * 2);
      }
      matching_parities += same;
    }
    EXPECT_EQ(matching_parities, 1);
    api.unlock(cam);
  }
}

class EveryBoard : public ::testing::TestWithParam<Family> {};

TEST_P(EveryBoard, CapturesFourAndSixteenCamerasEachUnderItsOwnNumber) {
  for (int cameras : {4, 16}) {
    SCOPED_TRACE(cameras);
    Rig rig({GetParam().model});
    const Api api = ApiFor(GetParam().model);
    std::vector<uint32_t> formats(16, 0), list;
    for (int j = 0; j < cameras; ++j) {
      formats[j] = 3;
      list.push_back(j);
    }
    BringUp(api, formats, GetParam().model);
    Capture cap(api, list);
    // Until every camera has had frames: one converter switched over 16
    // cameras gives each a frame a second or so.
    rig.Run(2000);
    rig.RunUntil([&] { return cap.AllSeen(); });
    cap.Stop();
    for (uint32_t cam : list) {
      EXPECT_GT(cap.frames[cam], 0) << "camera " << cam;
      EXPECT_EQ(cap.misfiled[cam], 0) << "camera " << cam;
      EXPECT_EQ(cap.unreadable[cam], 0) << "camera " << cam;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, EveryBoard,
                         ::testing::Values(Family{velmar2d::kKev4, "KEV4"}, Family{velmar2d::kKev8n16, "KEV8n16"},
                                           Family{velmar2d::kTorva50, "TORVA50"},
                                           Family{velmar2d::kTorva100, "TORVA100"},
                                           Family{velmar2d::kKev4A, "KEV4A"},
                                           Family{velmar2d::kZar8n16, "ZAR8n16"},
                                           Family{velmar2d::kTorva200, "TORVA200"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Shares become entry counts of the 100-entry sequence; more than the whole
// is scaled down with every camera kept, however large the numbers.
TEST(Sequence, SharesBecomeEntryCounts) {
  const struct {
    std::vector<std::pair<uint8_t, uint32_t>> shares;
    std::map<uint8_t, int> counts;  // the empty entry as 0x88
  } cases[] = {
      {{{0, 50}, {4, 50}}, {{0, 50}, {4, 50}}},
      {{{1, 30}, {5, 0}, {20, 40}}, {{1, 30}, {0x88, 70}}},  // no share, no camera 20
      {{{2, 200}, {6, 200}}, {{2, 50}, {6, 50}}},
      {{{3, 0xFFFFFFFF}, {7, 2}}, {{3, 99}, {7, 1}}},
      {{{0, 0x80000000}, {4, 0x80000000}}, {{0, 50}, {4, 50}}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> seq = velmar2d_userlib::BuildSequence(c.shares);
    ASSERT_EQ(seq.size(), 100u);
    std::map<uint8_t, int> counts;
    for (uint8_t e : seq) ++counts[e];
    EXPECT_EQ(counts, c.counts) << c.shares.front().second;
  }
}

TEST(BringUp, ResultCodesOutOfOrder) {
  {
    Rig rig({});
    uint32_t found[17] = {};
    EXPECT_EQ(TORVA50_dw_VeLTBDSearch(found), 31u);
    EXPECT_EQ(found[0], 0u);
    EXPECT_EQ(TORVA100_dw_VeLTBDDetailInfo(0, nullptr), 31u);
  }
  Rig rig({velmar2d::kTorva100});
  const std::vector<uint32_t> formats(16, 3);
  uint32_t found[17] = {}, detail[10] = {};
  ASSERT_EQ(TORVA50_dw_VeLTBDSearch(found), 0u);
  EXPECT_EQ(TORVA100_dw_VeLTBDDetailInfo(1, detail), 31u);  // no second board
  EXPECT_EQ(TORVA100_dw_BoardOpen(1, 0, formats.data()), 32u);  // detail first
  EXPECT_EQ(TORVA100_dw_BoardInit(), 31u);
  EXPECT_EQ(TORVA100_dw_CaptureVideoTransferON(), 31u);
  ASSERT_EQ(TORVA100_dw_VeLTBDDetailInfo(0, detail), 0u);
  EXPECT_EQ(detail[0], 64u);  // TV output
  EXPECT_EQ(detail[2], static_cast<uint32_t>(velmar2d::kTorva100));
  EXPECT_EQ(TORVA100_dw_BoardOpen(1, 1, formats.data()), 32u);  // not the board detailed
  ASSERT_EQ(TORVA100_dw_BoardOpen(1, 0, formats.data()), 0u);
  EXPECT_EQ(TORVA200_dw_BoardInit(), 32u);  // another family's board
  EXPECT_EQ(KEV8n16_dw_BoardInit(), 32u);
  EXPECT_EQ(TORVA100_dw_BoardInit(), 0u);
  EXPECT_EQ(TORVA100_dw_CaptureVideoTransferON(), 0u);
  uint8_t* picture = nullptr;
  EXPECT_NE(TORVA100_dw_LockWait4GetImageAddr(16, &picture), 0u);
  TORVA100_no_BoardClose();
  EXPECT_NE(TORVA100_dw_LockWait4GetImageAddr(0, &picture), 0u);
  EXPECT_EQ(TORVA100_dw_BoardInit(), 31u);
}

TEST(Lock, CancelReleasesABlockedWaitAtOnce) {
  Rig rig({velmar2d::kTorva100});
  rig.scenario->SetSignal(1, 0, false);  // camera 0 never delivers
  const Api api = ApiFor(velmar2d::kTorva100);
  BringUp(api, std::vector<uint32_t>(16, 3), velmar2d::kTorva100);
  rig.Run(200);
  std::atomic<uint32_t> result{99};
  std::thread waiter([&] {
    uint8_t* picture = nullptr;
    result = TORVA100_dw_LockWait4GetImageAddr(0, &picture);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result.load(), 99u);  // still waiting: the clock stands
  // The clock never moves again, so only the cancel can end the wait.
  TORVA100_no_CancelLockWait4GetImageAddr(0);
  waiter.join();
  EXPECT_EQ(result.load(), 2u);
  // A cancel that comes before the wait still ends it.
  TORVA100_no_CancelLockWait4GetImageAddr(0);
  uint8_t* picture = nullptr;
  EXPECT_NE(TORVA100_dw_LockWait4GetImageAddr(0, &picture), 0u);
}

TEST(Signals, LossAndSensorInputsFromTheScenario) {
  Rig rig({velmar2d::kTorva200});
  rig.scenario->SetSignal(3, 500, false);
  rig.scenario->SetSignal(16, 0, false);
  rig.scenario->SetSensor(5, 300, true);
  rig.scenario->SetSensor(16, 0, true);
  rig.scenario->SetSensor(16, 600, false);
  const Api api = ApiFor(velmar2d::kTorva200);
  BringUp(api, std::vector<uint32_t>(16, 3), velmar2d::kTorva200);
  rig.Run(1000);
  uint32_t signal[16] = {}, inputs[16] = {};
  ASSERT_TRUE(TORVA200_bl_CAMERA_SIGNAL(signal));
  ASSERT_TRUE(TORVA200_bl_DIGITALIN_SIGNAL(inputs));
  for (int j = 0; j < 16; ++j) {
    EXPECT_EQ(signal[j], (j == 2 || j == 15) ? 0u : 1u) << j;
    EXPECT_EQ(inputs[j], j == 4 ? 1u : 0u) << j;
  }
  rig.scenario->SetSignal(3, rig.machine->ScenarioMs(), true);
  rig.Run(300);
  ASSERT_TRUE(TORVA200_bl_CAMERA_SIGNAL(signal));
  EXPECT_EQ(signal[2], 1u);
}

TEST(BoardFunctions, ColourOutputsWatchdogTvOutAndOsd) {
  {
    Rig rig({velmar2d::kTorva100});
    BringUp(ApiFor(velmar2d::kTorva100), std::vector<uint32_t>(16, 3), velmar2d::kTorva100);
    // Decoder 1 visits cameras 1, 5, 9 and 13 and takes each one's values at
    // its switch: give them all the same so the register settles.
    for (uint32_t cam : {1u, 5u, 9u, 13u}) {
      EXPECT_TRUE(TORVA100_bl_BRIGHTNESSControl(cam, -20));
      EXPECT_TRUE(TORVA100_bl_SATURATIONVControl(cam, 0x90));
    }
    EXPECT_FALSE(TORVA100_bl_HUEControl(16, 1));
    rig.Run(500);
    EXPECT_EQ(rig.machine->DecoderRegister(0, 1, 0x10), 0xEC);
    EXPECT_EQ(rig.machine->DecoderRegister(0, 1, 0x14), 0x90);
    EXPECT_TRUE(TORVA100_bl_DIGITALOUT_SIGNAL(0x8421));
    EXPECT_EQ(rig.machine->RelayOutputs(0), 0x8421);
    EXPECT_TRUE(TORVA100_bl_WDOGEnable(30));
    EXPECT_EQ(rig.machine->WatchdogValue(0), 30u);
    EXPECT_TRUE(TORVA100_bl_WDOGDisable());
    EXPECT_EQ(rig.machine->WatchdogValue(0), 0u);
    EXPECT_TRUE(TORVA100_bl_TVOUT(7));
    EXPECT_EQ(rig.machine->TvOutCamera(0), 7u);
    EXPECT_TRUE(TORVA100_bl_CaptureGroupSliceCtrl(0, 100, 0, 0, 0));
  }
  Rig rig({velmar2d::kKev8n16});
  BringUp(ApiFor(velmar2d::kKev8n16), std::vector<uint32_t>(16, 3), velmar2d::kKev8n16);
  EXPECT_TRUE(KEV8n16_bl_OSDRAM_WRITEB(1, 3, "CAM 04 GATE"));
  rig.Run(100);
  EXPECT_EQ(rig.machine->OsdLine(0, 1, 3), std::string("CAM 04 GATE") + std::string(14, '\xAE'));
  EXPECT_TRUE(KEV8n16_bl_OSDRAM_UPDATE(1, 0));
  EXPECT_TRUE(KEV8n16_bl_OSDRAM_WRITEA(0));
  EXPECT_EQ(rig.machine->OsdLine(0, 1, 3), std::string(25, '\xAE'));
  EXPECT_FALSE(KEV8n16_bl_OSDRAM_WRITEB(2, 0, "x"));
}

// 16 capture threads, an alarm thread and a user-interface thread at once.
TEST(Threads, CaptureAlarmAndUserInterfaceTogether) {
  Rig rig({velmar2d::kKev8n16});
  const Api api = ApiFor(velmar2d::kKev8n16);
  std::vector<uint32_t> all;
  for (uint32_t j = 0; j < 16; ++j) all.push_back(j);
  BringUp(api, std::vector<uint32_t>(16, 3), velmar2d::kKev8n16);
  rig.scenario->SetSensor(2, 0, true);
  Capture cap(api, all);
  std::atomic<bool> run{true};
  std::thread alarm([&] {
    uint32_t values[16];
    uint16_t word = 0;
    while (run) {
      KEV8n16_bl_CAMERA_SIGNAL(values);
      KEV8n16_bl_DIGITALIN_SIGNAL(values);
      TORVA100_bl_DIGITALOUT_SIGNAL(word++);
      KEV8n16_bl_WDOGEnable(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread ui([&] {
    int i = 0;
    while (run) {
      KEV8n16_bl_BRIGHTNESSControl(i % 16, i % 50);
      KEV8n16_bl_CaptureGroupSliceCtrl(i % 4, 25 + i % 20, 25, 25, 25 - i % 20);
      KEV8n16_bl_OSDRAM_WRITEB(0, i % 10, "LIVE");
      ++i;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  rig.Run(1500);
  EXPECT_TRUE(rig.RunUntil([&] { return cap.AllSeen(); }));
  run = false;
  alarm.join();
  ui.join();
  cap.Stop();
  for (uint32_t j = 0; j < 16; ++j) {
    EXPECT_GT(cap.frames[j], 0) << j;
    EXPECT_EQ(cap.misfiled[j], 0) << j;
    EXPECT_EQ(cap.unreadable[j], 0) << j;
  }
  uint32_t inputs[16];
  ASSERT_TRUE(KEV8n16_bl_DIGITALIN_SIGNAL(inputs));
  EXPECT_EQ(inputs[1], 1u);
}

// The user-interface thread closes the board while capture threads wait and
// the alarm thread polls: every call after the close fails cleanly.
TEST(Threads, CloseWhileOtherThreadsCall) {
  Rig rig({velmar2d::kTorva100});
  const Api api = ApiFor(velmar2d::kTorva100);
  BringUp(api, std::vector<uint32_t>(16, 3), velmar2d::kTorva100);
  Capture cap(api, {0, 1, 2, 3});
  std::atomic<bool> run{true};
  std::atomic<int> polls{0};
  std::thread alarm([&] {
    uint32_t values[16];
    while (run) {
      TORVA100_bl_CAMERA_SIGNAL(values);
      TORVA100_bl_DIGITALIN_SIGNAL(values);
      TORVA100_bl_DIGITALOUT_SIGNAL(1);
      TORVA100_bl_BRIGHTNESSControl(1, 5);
      TORVA100_no_UnLockWait4GetImageAddr(2);
      ++polls;
    }
  });
  rig.Run(300);
  TORVA100_no_BoardClose();
  const int after_close = polls.load();
  while (polls.load() < after_close + 50) std::this_thread::yield();
  run = false;
  alarm.join();
  cap.Stop();
  uint32_t values[16];
  EXPECT_FALSE(TORVA100_bl_CAMERA_SIGNAL(values));
  for (uint32_t cam : {0u, 1u, 2u, 3u}) EXPECT_EQ(cap.misfiled[cam], 0);
}

}  // namespace
