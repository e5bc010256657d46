// Every PCI family brought up by the factory and capturing on the simulated
// boards through the capture board library, the way the recorder does it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <typeinfo>

#include "board/director_factory.h"
#include "board/pci_families.h"
#include "drives/test_root.h"
#include "hardware/simulated_machine.h"
#include "pci_machine.h"
#include "picture.h"

namespace dvr::board {
namespace {

// Several types share one class, so the test checks both the type number and the class the factory
// chose.
struct Family {
  uint32_t type;
  const char* name;
  const std::type_info* cls;
};

// Member order matters: the simulated machine keeps a reference to the clock, so the clock is
// declared before it and destroyed after it.
class EveryFamily : public ::testing::TestWithParam<Family> {
 protected:
  EveryFamily() {
    hardware::SimulatedSettings settings;
    settings.pciBoards = {GetParam().type};
    devices = std::make_unique<hardware::SimulatedMachine>(clock, settings, scenario);
    // Powers the boards on before the install, so that Run has them at hand to step.
    machine = devices->pci();
    devices->Install();
    ResetBoardLayerForTest(nullptr);
  }
  ~EveryFamily() override {
    // The hooks are taken out before the reset, so the board layer is not left to start again on
    // devices that are about to go.
    devices->Uninstall();
    ResetBoardLayerForTest(nullptr);
  }
  // Moves virtual time in steps of 4 ms and lets the boards catch up after each one. The time is
  // rounded up to whole steps: Run(100) makes 25 steps, Run(10) makes 3 and so advances 12 ms.
  void Run(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 4) {
      clock.Advance(4);
      machine->SyncWithClock();
    }
  }

  dvr::testing::ScopedMachineRoot root;
  VirtualClock clock;
  std::shared_ptr<sim::Scenario> scenario = std::make_shared<sim::Scenario>();
  std::unique_ptr<hardware::SimulatedMachine> devices;
  std::shared_ptr<sim::PciMachine> machine;
};

TEST_P(EveryFamily, OpensInitialisesAndCapturesEachCameraUnderItsNumber) {
  DirectorRef board = CreateDirector();
  ASSERT_TRUE(board.ok()) << board.status().message();
  EXPECT_EQ(typeid(*board), *GetParam().cls);
  EXPECT_EQ(GetBoardType(), GetParam().type);

  SearchRecord found;
  ASSERT_EQ(board->VeLTBDSearch(&found), 0u);
  ASSERT_EQ(found.count, 1u);
  EXPECT_EQ(found.type[0], GetParam().type);
  DetailRecord detail;
  ASSERT_EQ(board->VeLTBDDetailInfo(GetPciNumber(), &detail, 1, 0), 0u);

  // Cameras 0-3 at 352 x 240, as the device manager opens them.
  const std::vector<uint32_t> cameras = {0, 1, 2, 3};
  uint32_t formats[16] = {3, 3, 3, 3};
  ASSERT_EQ(board->BoardOpen(1, GetPciNumber(), formats), 0u);
  ASSERT_EQ(board->BoardInit(0, 0), 0u);
  EXPECT_TRUE(board->CAPTUREFRAME_CONTROL(0, 0));
  board->CAPTUREFRAME_CONTROL(1, 0);  // sent for every board; one-group boards refuse it
  const uint32_t groups = board->i_GetMAX_INPUT_ADC();
  for (uint32_t g = 0; g < groups; ++g) {
    uint32_t shares[16] = {};
    // Group g serves cameras g, g + groups, g + 2 * groups and so on, and only cameras 0-3 get a
    // share. With 2 groups, group 1 has cameras 1, 3, 5..., so its shares are 25, 25, 0...; with 1
    // group the first four are 25 each.
    for (uint32_t i = 0; g + i * groups < 16; ++i) shares[i] = g + i * groups < 4 ? 25 : 0;
    // Groups from the fourth on hold none of the four cameras, so their shares would all be zero.
    if (g < 4) {
      EXPECT_TRUE(board->CaptureGroupSliceCtrl(g, shares)) << "group " << g;
    }
  }
  ASSERT_EQ(board->CaptureVideoTransferON(), 0u);

  std::atomic<bool> run{true};
  std::mutex mu;
  std::map<uint32_t, int> good, wrong;
  std::vector<std::thread> threads;
  for (uint32_t camera : cameras) {
    // The camera number is captured by value because the loop variable changes; the rest is shared
    // by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, camera] {
      while (run) {
        uint8_t* picture = nullptr;
        // A failed or cancelled wait gives no picture to unlock, so the loop goes straight back to
        // testing the run flag.
        if (board->LockWait4GetImageAddr(camera, &picture, nullptr, nullptr, nullptr) != 0) continue;
        // The stamp is read while the picture is still locked, before the unlock gives the buffer
        // back.
        const auto stamp = sim::ReadFrameStamp(picture, 352, 240);
        board->UnLockWait4GetImageAddr(camera);
        std::lock_guard<std::mutex> g(mu);
        // Stamps count cameras from 1, so camera 0 must carry 1. A picture without a readable
        // stamp counts as wrong.
        ++(stamp && stamp->camera == static_cast<int>(camera) + 1 ? good : wrong)[camera];
      }
    });
  }
  auto enough = [&] {
    std::lock_guard<std::mutex> g(mu);
    for (uint32_t camera : cameras) {
      // Indexing the map adds a missing camera with count 0, so even this check writes and needs
      // the lock.
      if (good[camera] < 3) return false;
    }
    return true;
  };
  // Bounded in real time: on a loaded machine the threads may lag the boards.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!enough() && std::chrono::steady_clock::now() < until) Run(100);
  // The flag is cleared before the waits are cancelled, so a released thread sees it and leaves;
  // without the cancel a thread could stay blocked, since nobody advances the clock any more.
  run = false;
  for (uint32_t camera : cameras) board->CancelLockWait4GetImageAddr(camera);
  for (auto& t : threads) t.join();
  board->CaptureVideoTransferOFF();

  for (uint32_t camera : cameras) {
    EXPECT_GE(good[camera], 3) << "camera " << camera;
    EXPECT_EQ(wrong[camera], 0) << "camera " << camera;
  }
  uint32_t signal[16] = {};
  EXPECT_TRUE(board->CAMERA_SIGNAL(signal));
  EXPECT_EQ(signal[0] & 1, 1u);
  EXPECT_TRUE(board->BRIGHTNESSControl(0, 10));
  board->BoardClose();
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Types, EveryFamily,
    ::testing::Values(Family{0, "KEV4", &typeid(CDirectorKev8n16)},
                      Family{1, "KEV8n16", &typeid(CDirectorKev8n16)},
                      Family{2, "TORVA50", &typeid(CDirectorTorva50)},
                      Family{3, "TORVA100", &typeid(CDirectorTorva100)},
                      Family{5, "KEV4A", &typeid(CDirectorKev8n16)},
                      Family{6, "ZAR8n16", &typeid(CDirectorZar8n16)},
                      Family{7, "TORVA200", &typeid(CDirectorTorva200)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dvr::board
