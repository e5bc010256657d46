// The recorder's work without a window: on a demo machine root and the
// simulated board it records four cameras for a few virtual seconds, reports
// the scenario's video loss through its view, ends, tears down in order, and
// the store reads back.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/recorder.h"
#include "base/systemtime.h"
#include "board/director_factory.h"
#include "demo_machine.h"
#include "drives/test_root.h"
#include "hardware/simulated_machine.h"
#include "pci_machine.h"
#include "profile/profile_file.h"

namespace dvr::recorder {
namespace {

// The owner's queue: the engine's threads post, the test's thread runs.
class PostedCalls {
 public:
  CRecorder::Post Poster() {
    return [this](std::function<void()> call) {
      std::lock_guard<std::mutex> g(mu_);
      calls_.push_back(std::move(call));
    };
  }
  void Run() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> g(mu_);
      calls.swap(calls_);
    }
    for (auto& c : calls) c();
  }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> calls_;
};

struct Loss {
  int camera;
  bool lost;
  bool operator==(const Loss&) const = default;
};

struct FakeView final : RecorderView {
  void OnEventMarked(int, int) override { ++marks; }
  void OnAlarmOutput(bool) override {}
  void OnDiskWriting(bool on) override { writing += on; }
  void OnFreeBoxes(uint32_t free_boxes) override { freeBoxes.push_back(free_boxes); }
  void OnVideoLoss(int camera, bool lost) override { losses.push_back({camera, lost}); }
  void OnSignalsChanged() override { ++signalChanges; }
  void OnAudioStarted(bool channels) override { audio.push_back(channels); }
  void OnLogLine(int, const std::string& line) override { lines.push_back(line); }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void Beep() override { ++beeps; }
  void OnRemotePtz(uint32_t) override {}
  void Raise() override {}
  void ShowShutdownChoice(int) override {}
  void EnableWindows(bool) override {}
  void HideWindows() override { ++hidden; }
  void CloseWindow() override { ++closed; }
  // The live view's part: each show asked for is taken, so the next frame
  // asks again.
  void OnOverlayShow() override {
    ++shows;
    std::vector<uint8_t> surface;
    uint64_t generation = 0;
    OverlayPosition where;
    if (overlay) overlay->TakeShow(&surface, &generation, &where);
  }

  COverlayWnd* overlay = nullptr;
  int shows = 0;
  int marks = 0, writing = 0, signalChanges = 0, beeps = 0, hidden = 0, closed = 0;
  std::vector<uint32_t> freeBoxes;
  std::vector<Loss> losses;
  std::vector<bool> audio;
  std::vector<std::string> lines, messages;
};

TEST(Recorder, RecordsReportsAVideoLossAndTearsDownWithoutAWindow) {
  testing::ScopedMachineRoot root;
  tools::DemoOptions o;
  o.cameras = 4;
  o.server = false;
  o.audioCameras = {};
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());

  // The simulated board on the test's clock (today's date, where the store
  // summary looks for the log); camera 3 loses its signal at 4 s, when every
  // camera has filled its pre-record ring and records.
  VirtualClock clock(UnixMsFromSystemTime(RealClock().LocalTime()));
  auto scenario = std::make_shared<sim::Scenario>();
  scenario->SetOrigin(clock.NowMs());
  scenario->SetSignal(3, 4000, false);
  hardware::SimulatedSettings fitted;
  fitted.pciBoards = {board::kTypeTorva100};
  hardware::SimulatedMachine devices(clock, fitted, scenario);
  const std::shared_ptr<sim::PciMachine> machine = devices.pci();
  devices.Install();
  board::ResetBoardLayerForTest(nullptr);

  PostedCalls posted;
  FakeView view;
  CRecorder::Options options;
  options.folder = root.path();
  options.clock = &clock;
  options.post = posted.Poster();
  options.installDevices = [] {};  // fitted above
  {
    CRecorder recorder(view, options);
    ASSERT_TRUE(recorder.Create());
    EXPECT_FALSE(recorder.usbBox());
    EXPECT_FALSE(recorder.tvOutBoardPresent());
    ASSERT_TRUE(recorder.Start());
    EXPECT_TRUE(recorder.running());
    EXPECT_EQ(view.audio, std::vector<bool>{false});
    // Four panes, shown as frames come.
    std::array<bool, 16> onPage{};
    for (int c = 0; c < 4; ++c) onPage[c] = true;
    recorder.SetOverlayLayout(onPage, 2, 0, 4);
    view.overlay = recorder.overlay();
    ASSERT_TRUE(view.overlay);
    // Five virtual seconds in 4 ms steps, the 200 ms tick among them; then,
    // bounded in real time, more while a loaded machine has not let the
    // capture threads write yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int64_t t = 4; t <= 5000 || ((view.writing == 0 || view.freeBoxes.empty()) &&
                                      std::chrono::steady_clock::now() < deadline);
         t += 4) {
      clock.Advance(4);
      machine->SyncWithClock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (t % 200 == 0) recorder.Tick();
      posted.Run();
    }
    EXPECT_EQ(view.losses, (std::vector<Loss>{{2, true}}));
    EXPECT_EQ(view.signalChanges, 1);
    EXPECT_EQ(view.beeps, 1);
    EXPECT_FALSE(recorder.cameras().signal[2]);
    EXPECT_TRUE(recorder.cameras().signal[0]);
    ASSERT_FALSE(view.freeBoxes.empty());
    EXPECT_GT(view.writing, 0);
    EXPECT_TRUE(view.messages.empty()) << view.messages.front();
    EXPECT_GT(view.shows, 4) << "frames written to the overlay did not ask for shows";

    recorder.OnQueryEndSession();
    EXPECT_EQ(view.hidden, 1);
    EXPECT_EQ(view.closed, 1);
    EXPECT_EQ(recorder.end().exitCode(), 0);
    recorder.Teardown();
    EXPECT_FALSE(recorder.running());
  }
  devices.Uninstall();
  devices.StopBoards();
  board::ResetBoardLayerForTest(nullptr);

  // What it stored reads back: frames of the four cameras, the hand-over 0,
  // the log with the start, the loss and the end.
  tools::StoreSummary s;
  ASSERT_TRUE(tools::SummariseStore(&s).ok());
  EXPECT_EQ(s.autoExcute, "0");
  for (int k = 0; k < 4; ++k) EXPECT_GT(s.frames[k], 0u) << "camera " << k + 1;
  for (int k = 4; k < 16; ++k) EXPECT_EQ(s.frames[k], 0u) << "camera " << k + 1;
  EXPECT_EQ(s.logLines.size(), view.lines.size());
  EXPECT_GE(s.logLines.size(), 3u);  // start, loss of camera 3, end
}

}  // namespace
}  // namespace dvr::recorder
