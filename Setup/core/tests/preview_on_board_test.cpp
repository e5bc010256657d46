// The board view on the simulated board, through the real board layer,
// capture library and driver, on the virtual clock: the previewed camera's
// pictures reach the surface (nearly every frame the camera delivered, none
// from paused pumps), a colour edit reaches the camera's decoder, and the
// board opens, previews and closes again and again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "board/director_factory.h"
#include "board_view.h"
#include "drives/test_root.h"
#include "hardware/simulated_machine.h"
#include "pci_machine.h"
#include "picture.h"

namespace dvr::setup {
namespace {

struct PreviewOnBoardTestHost final : BoardViewHost {
  std::vector<std::string> messages;
  std::atomic<int> motion{0}, still{0};  // verdicts posted by the pumps
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  void SetScheduleChannelLimit(int) override {}
  void PostMotionState(int state) override { ++(state ? motion : still); }
};

class PreviewOnBoard : public ::testing::Test {
 protected:
  PreviewOnBoard() {
    hardware::SimulatedSettings fitted;
    fitted.pciBoards = {board::kTypeTorva100};
    devices = std::make_unique<hardware::SimulatedMachine>(clock, fitted, scenario);
    machine = devices->pci();
    devices->Install();
    board::ResetBoardLayerForTest(nullptr);
    records = std::make_unique<SetupRecords>();
    sleeps.SetAutoAdvance(true);
  }
  ~PreviewOnBoard() override {
    view.reset();
    devices->Uninstall();
    board::ResetBoardLayerForTest(nullptr);
  }
  void Open() {
    board::DirectorRef d = board::CreateDirector();
    ASSERT_TRUE(d.ok()) << d.status().message();
    CBoardView::Services s;
    s.board = &*d;
    s.boardType = board::GetBoardType();
    s.pciNumber = board::GetPciNumber();
    s.clock = &sleeps;
    s.records = records.get();
    s.host = &host;
    view = std::make_unique<CBoardView>(s);
    ASSERT_TRUE(view->BringUp());
    ASSERT_TRUE(view->ReopenForStandard());
    ASSERT_TRUE(view->StartCapture());
    ASSERT_EQ(view->channelCount(), 16);
    EXPECT_TRUE(host.messages.empty()) << host.messages.front();
  }
  // What the shell does when a page picks a camera.
  void Preview(int camera) {
    for (int c = 0; c < 16; ++c) view->CaptureEvent(c).Reset();
    view->SelectChannel(camera);
    view->CaptureEvent(camera).Set();
  }
  // Virtual time in 4 ms steps, with a little real time for the pumps. With
  // `camera`, each step also gives its pump (bounded) real time to take what
  // the camera delivered, so a loaded machine does not count as a lost frame.
  void Run(int64_t ms, int camera = -1) {
    for (int64_t t = 0; t < ms; t += 4) {
      clock.Advance(4);
      if (detectorStep) sleeps.Advance(detectorStep);
      machine->SyncWithClock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (camera < 0) continue;
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
      while (view->surface().frames() - shownFrom < machine->DmaFrames(0, camera) - capturedFrom &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  uint64_t shownFrom = 0, capturedFrom = 0;  // counts at the start of a measured second
  // The board view's clock moves with the machine's by this much per 4 ms.
  int detectorStep = 0;

  dvr::testing::ScopedMachineRoot root;
  VirtualClock clock;   // the machine's
  VirtualClock sleeps;  // the board view's own waits
  std::shared_ptr<sim::Scenario> scenario = std::make_shared<sim::Scenario>();
  std::unique_ptr<hardware::SimulatedMachine> devices;
  std::shared_ptr<sim::PciMachine> machine;
  std::unique_ptr<SetupRecords> records;
  PreviewOnBoardTestHost host;
  std::unique_ptr<CBoardView> view;
};

TEST_F(PreviewOnBoard, ThePreviewedCameraReachesTheSurfaceFrameByFrame) {
  Open();
  Preview(2);  // camera 3
  Run(400);    // the decoder settles on the camera
  // Its pictures reach the surface however slowly the pump's thread runs.
  std::optional<sim::FrameStamp> stamp;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    Run(40, 2);
    std::vector<uint8_t> pic;
    ASSERT_TRUE(view->surface().Snapshot(&pic));
    stamp = sim::ReadFrameStamp(pic.data(), 352, 240);
  } while ((!stamp || stamp->camera != 3) && std::chrono::steady_clock::now() < until);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->camera, 3);

  for (int second = 0; second < 3; ++second) {
    shownFrom = view->surface().frames();
    capturedFrom = machine->DmaFrames(0, 2);
    Run(1000, 2);
    const uint64_t shown = view->surface().frames() - shownFrom, captured = machine->DmaFrames(0, 2) - capturedFrom;
    EXPECT_GE(captured, 20u) << "second " << second;
    EXPECT_GE(shown * 100, captured * 95) << "second " << second << ": " << shown << " of " << captured;
  }
  for (int c = 0; c < 16; ++c)
    if (c != 2) {
      EXPECT_EQ(view->pump(c)->delivered(), 0u) << "paused pump " << c;
    }

  // A brightness move reaches the decoder that shows camera 3.
  records->camera[2].brightness = 77;
  EXPECT_NE(view->SetColor(1, 2), 0);
  Run(300);
  EXPECT_EQ(machine->DecoderRegister(0, 2, 0x10), 77);
}

TEST_F(PreviewOnBoard, OpenPreviewCloseFiftyTimes) {
  for (int cycle = 0; cycle < 50; ++cycle) {
    Open();
    Preview(cycle % 16);
    Run(80);
    view->CloseBoard();
    EXPECT_FALSE(view->opened()) << cycle;
    EXPECT_FALSE(view->capturing()) << cycle;
    view.reset();
  }
}

TEST_F(PreviewOnBoard, MotionInsideTheZoneIsReportedAndOutsideItIsNot) {
  // Motion on camera 3: cells 44-68 x 44-63 of the 352 x 288 preview.
  records->common.videoStandard = 1;
  scenario->SetMotion(3, 0, sim::Rect{352, 288, 200, 160});
  CameraInfo& cam = records->camera[2];
  cam.daySensitivity = 10;
  cam.rectCount = 1;
  cam.rectClass[0] = 1;
  // The simulated checkerboard flips every frame, so samples an even number
  // of frames apart look alike: the detector's clock runs a little fast, as
  // a real one drifts against the cameras, so the distance varies.
  detectorStep = 5;
  struct Case {
    const char* what;
    uint8_t left, top, right, bottom;
    bool fires;
  } cases[] = {{"over the motion", 44, 44, 69, 62, true}, {"elsewhere", 0, 20, 20, 30, false}};
  for (const Case& c : cases) {
    Open();
    cam.rectLeft[0] = c.left, cam.rectTop[0] = c.top, cam.rectRight[0] = c.right, cam.rectBottom[0] = c.bottom;
    Preview(2);
    view->ReloadMotionSettings(2, true);
    // Enough checks to see the checkerboard flip (it flips every frame).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (host.still + host.motion < 15 && std::chrono::steady_clock::now() < until) Run(200);
    EXPECT_GE(host.still + host.motion, 15) << c.what;
    if (c.fires) EXPECT_GT(host.motion, 0) << c.what;
    else EXPECT_EQ(host.motion, 0) << c.what;
    view->CloseBoard();
    view.reset();
    host.motion = host.still = 0;
  }
}

TEST_F(PreviewOnBoard, DetectorSwitchedAndCamerasChangedWhileFramesFlow) {
  records->camera[1].rectCount = 1;
  records->camera[1].rectRight[0] = 88;
  records->camera[1].rectBottom[0] = 60;
  records->camera[1].daySensitivity = 1;
  detectorStep = 4;
  Open();
  for (int cycle = 0; cycle < 50; ++cycle) {
    Preview(cycle % 3);
    view->ReloadMotionSettings(cycle % 3, cycle % 2 == 0);
    records->mdset.zones[1].polygonCount = cycle % 2;
    view->motion().RefreshZones(records->mdset);
    Run(40);
  }
  // Closed while the detector runs: bounded.
  const auto start = std::chrono::steady_clock::now();
  view->CloseBoard();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(CFramePump::kStopTimeoutMs / 1000 + 5));
  EXPECT_FALSE(view->capturing());
}

}  // namespace
}  // namespace dvr::setup
