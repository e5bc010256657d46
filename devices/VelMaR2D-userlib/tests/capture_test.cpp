// Capture through the library's exported functions on simulated boards.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "VelMaR2D.h"
#include "pci_machine.h"
#include "picture.h"

namespace {

using dvr::sim::PciMachine;

// One machine with the given boards on a virtual clock, installed as the
// process's machine for the library.
struct Rig {
  explicit Rig(std::vector<uint32_t> models) {
    machine = std::make_shared<PciMachine>(clock, std::move(models), scenario);
    dvr::sim::SetProcessPciMachine(machine);
  }
  ~Rig() {
    TORVA100_no_BoardClose();
    dvr::sim::SetProcessPciMachine(nullptr);
  }
  // Moves time on in small steps, letting the machine catch up each time.
  void Run(int64_t ms, int64_t step = 4) {
    for (int64_t t = 0; t < ms; t += step) {
      clock.Advance(step);
      machine->SyncWithClock();
    }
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
    rig.Run(3000);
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

}  // namespace
