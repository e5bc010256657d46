// Playback of a store recorded by the real recording engine on the simulated
// board and the virtual clock: at speed setting 3 each camera's frame
// counters rise in order and backward play's fall, none missing but the
// hour's entry 0; sixteen panes show each camera in its cell; one recorded
// minute at recorded speed takes a minute of virtual time, at quarter speed
// four; type buttons and grid double-clicks while the thread plays at the
// fastest setting read no torn entry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "board/director_factory.h"
#include "device_manager.h"
#include "engine_fakes.h"
#include "hardware/simulated_machine.h"
#include "pci_machine.h"
#include "playback_fixture.h"
#include "profile/profile_file.h"
#include "settings/setup_store.h"
#include "store/box_list.h"
#include "store/prepare/file_maker.h"

namespace dvr::search {
namespace {

using testing::MemoryRing;
using testing::PacingDriver;
using testing::RecordingPlaybackView;
using testing::RecordingView;
using testing::SearchRoot;

// Cameras recorded, and how long.
constexpr int kCameras = 16;
constexpr int kRate = 1;               // frames a second per camera
constexpr int64_t kRecordMs = 70'000;  // from 10:59:58 over the hour's end

class RecordedPlayback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    store = new Store;
    Record(*store);
  }
  static void TearDownTestSuite() {
    delete store;
    store = nullptr;
  }

  struct Store {
    SearchRoot root;
    SYSTEMTIME start{};
  };
  static inline Store* store = nullptr;

  static void Record(Store& s) {
    DirectoryStorePaths paths(s.root.root());
    MemoryRing ring;
    VirtualClock clock;
    SYSTEMTIME t = clock.LocalTime();
    t.wHour = 10;
    t.wMinute = 59;
    t.wSecond = 58;
    t.wMilliseconds = 0;
    clock.SetWallUnixMs(UnixMsFromSystemTime(t));
    s.start = t;
    auto scenario = std::make_shared<sim::Scenario>();
    hardware::SimulatedSettings fitted;
    fitted.pciBoards = {board::kTypeTorva100};
    hardware::SimulatedMachine devices(clock, fitted, scenario);
    devices.Install();
    std::shared_ptr<sim::PciMachine> machine = devices.pci();
    board::ResetBoardLayerForTest(nullptr);
    auto settings = std::make_unique<SetupRecords>();
    for (int k = 0; k < kCameras; ++k) {
      CameraInfo& c = settings->camera[k];
      c.enabled = 1;
      c.captureRate = kRate;
      c.recordRate = kRate;
      c.preEventFrames = 1;
      c.postEventFrames = 1;
      c.pictureSize = 2;  // 352 x 240
      c.quality = 25;
      c.codec = 1;
      std::memset(c.schedule, 1, sizeof c.schedule);
      std::snprintf(c.title, sizeof c.title, "Camera %d", k + 1);
    }
    scenario->SetOrigin(clock.NowMs());
    const BoxGeometry geometry{32u << 20, kBoxHeaderSize + 32u * 8192};
    CFileMaker maker(paths, ring, geometry);
    ASSERT_TRUE(maker.Load(ring.info, {{'C', DriveType::Fixed, 100ull << 30, 50ull << 30}}).ok());
    ASSERT_TRUE(maker.MakeBoxes({2}).ok());
    engine::testing::TestOwner owner;
    {
      board::DirectorRef d = board::CreateDirector();
      ASSERT_TRUE(d.ok());
      engine::CDeviceManager::Services services{clock, owner, *settings, *d, board::GetBoardType(),
                                                board::GetPciNumber(), paths, ring, 0, {}};
      engine::CDeviceManager engine(services);
      engine::CDeviceManager::StartContext ctx;
      ctx.boxes.info = ring.info;
      ctx.boxes.geometry = geometry;
      ASSERT_TRUE(ReadBoxList(paths, &ctx.boxes.boxList).ok());
      ASSERT_TRUE(engine.FindBoards());
      ASSERT_TRUE(engine.OpenBoardDriver());
      ASSERT_TRUE(engine.StartAudio(std::move(ctx)));
      ASSERT_TRUE(engine.StartVideo());
      for (int64_t ms = 0; ms < kRecordMs; ms += 10) {
        clock.Advance(10);
        machine->SyncWithClock();
        std::this_thread::sleep_for(std::chrono::microseconds(700));
      }
      engine.StopCaptureThreads();
    }
    devices.Uninstall();
    board::ResetBoardLayerForTest(nullptr);
    ProfileFile f(s.root.where().SettingsFile());
    ASSERT_TRUE(f.WriteInt(kSetupSection, kAutoExcuteKey, 0).ok());
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kCommonInfoKey, &settings->common, sizeof settings->common).ok());
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kImageboxInfoKey, &ring.info, sizeof ring.info).ok());
  }

  void SetUp() override {
    ASSERT_NE(store, nullptr);
    setup = std::make_unique<CSearchSetup>(store->root.where(), store->root.paths());
    std::vector<SetupMessage> messages;
    ASSERT_TRUE(setup->LoadSetup(&messages)) << messages.front().text;
    CSearchModel::Services s{*setup, clock};
    s.playbackView = &view;
    model = std::make_unique<CSearchModel>(s, window);
    model->Init(store->start);
    model->OnDayChosen(store->start.wDay, 0);
    ASSERT_EQ(model->panel(), 1);
    model->OnRowDblClk(0);
  }
  void TearDown() override {
    if (model) model->StopPlayback();
    driver.reset();
    model.reset();
  }

  // Chooses camera and hour: the playback view in mode 2.
  void Choose(int camera, int hour) {
    model->OnCameraHourDblClk(camera, hour + 1);
    ASSERT_EQ(model->panel(), 2);
    if (!driver) driver = std::make_unique<PacingDriver>(clock, model->engine());
  }
  int mode() const { return model->playback().playMode; }
  // Dispatcher steps on this thread (the driver moves the virtual clock),
  // never beside the playback thread: the driver follows the one pacing
  // deadline, and a wait whose deadline the other dispatcher cleared would
  // last for ever.
  bool StepUntil(const std::function<bool()>& pred, int max_steps = 20000) {
    if (model->engine().running()) {
      ADD_FAILURE() << "dispatcher steps beside the playback thread";
      return false;
    }
    for (int k = 0; k < max_steps; ++k) {
      if (pred()) return true;
      model->engine().PlayStep();
      model->OnPlaybackNotice();
    }
    return pred();
  }
  // The play list's first key frame of `camera`.
  uint32_t FirstKeyFrame(int camera) {
    StoreFrameSource source(setup->paths());
    const BoxListEntry box = setup->boxEntry(model->dayList()[0].box);
    auto file = source.Open(box);
    EXPECT_TRUE(file);
    const CPlayList& list = model->playList();
    for (uint32_t i = 0; file && i < list.count(); ++i) {
      if (list[i].camera != camera) continue;
      FrameHeader head;
      const uint32_t record = list[i].index;
      if (ReadFrameHead(*file, record, model->index().entry(record), &head) == RecordRead::kRead && head.keyFrame)
        return i;
    }
    return list.count();
  }
  // Entries of `camera` in [from, to] of the play list.
  int EntriesOf(int camera, uint32_t from, uint32_t to) {
    const CPlayList& list = model->playList();
    int n = 0;
    for (uint32_t i = from; i <= to && i < list.count(); ++i) n += list[i].camera == camera;
    return n;
  }
  std::vector<int64_t> Counters(int camera) {
    std::vector<int64_t> out;
    for (const auto& d : view.drawn()) {
      if (d.camera != camera) continue;
      EXPECT_TRUE(d.stamp.has_value()) << "camera " << camera;
      if (!d.stamp) continue;
      EXPECT_EQ(d.stamp->camera, camera);
      out.push_back(d.stamp->frame);
    }
    return out;
  }
  static bool Rising(const std::vector<int64_t>& v) {
    return std::adjacent_find(v.begin(), v.end(), std::greater_equal<int64_t>()) == v.end();
  }
  static bool Falling(const std::vector<int64_t>& v) {
    return std::adjacent_find(v.begin(), v.end(), std::less_equal<int64_t>()) == v.end();
  }

  VirtualClock clock;
  RecordingView window;
  RecordingPlaybackView view;
  std::unique_ptr<CSearchSetup> setup;
  std::unique_ptr<CSearchModel> model;
  std::unique_ptr<PacingDriver> driver;
};

TEST_F(RecordedPlayback, CountersRiseForwardAndFallBackwardNoneMissing) {
  ASSERT_NO_FATAL_FAILURE(Choose(0, 11));
  // The camera of the hour's first entry: play's first resync is its key frame.
  const int camera = model->playList()[0].camera;
  if (camera != 0) {
    ASSERT_NO_FATAL_FAILURE(Choose(camera, 11));
  }
  const uint32_t count = model->playList().count();
  const uint32_t key = FirstKeyFrame(camera);
  ASSERT_LT(key, count) << "no key frame of camera " << camera << " in the hour";
  model->OnSpeedSlider(3);
  // The other cameras are passed over (their pictures are not shown in the single pane).
  for (int c = 0; c < kCameras; ++c) model->engine().SetCameraEnabled(c, c == camera);
  ASSERT_TRUE(StepUntil([&] { return !Counters(camera).empty(); }));
  EXPECT_EQ(Counters(camera), std::vector<int64_t>{Counters(camera).front()});  // its first key frame
  uint32_t last = count - 1;
  while (model->playList()[last].camera != camera) --last;
  view.Take();
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return model->position() > last; }));
  const std::vector<int64_t> forward = Counters(camera);
  EXPECT_TRUE(Rising(forward));
  EXPECT_EQ(int(forward.size()), EntriesOf(camera, key + 1, count - 1)) << "every frame after the first picture";

  view.Take();
  model->OnPlayButton(kIdReverse);
  ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));
  const std::vector<int64_t> backward = Counters(camera);
  EXPECT_TRUE(Falling(backward));
  // From the last entry down to the first key frame (entry 0 is never visited).
  EXPECT_EQ(int(backward.size()), EntriesOf(camera, std::max(key, 1u), count - 1));
  ASSERT_FALSE(forward.empty());
  ASSERT_FALSE(backward.empty());
  EXPECT_EQ(backward.front(), forward.back());
}

TEST_F(RecordedPlayback, SixteenPanesShowEachCameraInItsCell) {
  ASSERT_NO_FATAL_FAILURE(Choose(0, 11));
  model->OnLayoutButton(kIdLayout16);
  model->OnSpeedSlider(3);
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return model->position() >= 320; }));  // twenty seconds
  std::vector<int> seen(16, 0);
  for (const auto& d : view.drawn()) {
    ASSERT_TRUE(d.stamp);
    EXPECT_EQ(d.stamp->camera, d.camera);
    EXPECT_EQ(d.dest, PaneCell(3, 0, d.camera, {352, 240}));
    ++seen[size_t(d.camera)];
  }
  for (int c = 0; c < 16; ++c) EXPECT_GT(seen[size_t(c)], 10) << c;
  for (int c = 0; c < 16; ++c) EXPECT_TRUE(Rising(Counters(c))) << c;
}

// Pacing shares each second's budget among the frames counted from the
// second's first shown frame onward; frames the recorder's capture threads
// stored out of time order end a count early, which can only lengthen a
// wait: a run of one second's frames broken off by another second's frame
// is paced as a second of its own, its waits within the limit (a second at
// recorded speed, ten at quarter speed). Whole recorded seconds are timed,
// from the first frame of one to the wait of the last frame of another:
// where a frame lies within its second does not change its wait. The time
// taken lies between the recorded seconds and a few percent more than that
// allows. Timing starts at the list's second whole second: the first keeps
// the count made at the first picture (the first key frame of the pane's
// camera, anywhere in that second), so that play from the list's start
// paces its earlier frames on fewer than the second holds.
TEST_F(RecordedPlayback, OneRecordedMinuteTakesAMinuteAndFourAtQuarterSpeed) {
  ASSERT_NO_FATAL_FAILURE(Choose(0, 11));
  const CPlayList& list = model->playList();
  const uint32_t count = list.count();
  auto second = [&](uint32_t i) {
    const SYSTEMTIME& t = model->index().entry(list[i].index).time;
    return int64_t(t.wMinute) * 60 + int64_t(t.wSecond);
  };
  uint32_t first = 0;  // the first entry of the second whole second
  while (first + 1 < count && second(first) == second(0)) ++first;
  // The last entry before the first one past second `s`.
  auto lastOf = [&](int64_t s) {
    uint32_t i = first;
    while (i + 1 < count && second(i + 1) <= s) ++i;
    return i;
  };
  // Seconds timed: 15 at quarter speed, all but the list's last (which the
  // list may end part-way) at recorded speed.
  const int64_t seconds_all = second(count - 1) - second(first);
  ASSERT_GE(seconds_all, 60) << "less than a minute recorded";
  for (const int slider : {2, 0}) {
    SCOPED_TRACE(slider);
    model->OnPlayButton(kIdFirst);
    ASSERT_TRUE(StepUntil([&] { return model->position() == 0 && !view.drawn().empty(); }));
    model->OnSpeedSlider(slider);
    model->OnPlayButton(kIdPlay);
    // The last frame of the first second has had its wait.
    ASSERT_TRUE(StepUntil([&] { return model->position() >= first; }));
    const int64_t start = clock.NowMs();
    const int64_t seconds = slider == 2 ? seconds_all : 15;
    const uint32_t last = lastOf(second(first) + seconds - 1);
    ASSERT_TRUE(StepUntil([&] { return model->position() > last; }, 100000));
    const int64_t took = clock.NowMs() - start;
    const int64_t want = (slider == 2 ? 1000 : 4000) * seconds;
    // Runs of one second's frames beyond one a second.
    int64_t broken = 0;
    std::set<int64_t> runs;
    for (uint32_t i = first; i <= last; ++i) {
      runs.insert(second(i));
      if (i > first && second(i) != second(i - 1)) ++broken;
    }
    broken -= int64_t(runs.size()) - 1;
    const int64_t allowance = broken * (slider == 2 ? 1000 : 10000);
    EXPECT_GT(took, want * 97 / 100) << took << " ms for " << seconds << " seconds recorded";
    EXPECT_LT(took, want * 108 / 100 + allowance)
        << took << " ms for " << seconds << " seconds recorded, " << broken << " seconds broken off";
  }
}

TEST_F(RecordedPlayback, TypeButtonsAndGridClicksWhilePlayingFastReadNoTornEntry) {
  ASSERT_NO_FATAL_FAILURE(Choose(0, 11));
  model->OnLayoutButton(kIdLayout16);
  model->OnSpeedSlider(4);
  model->StartPlayback();
  model->OnPlayButton(kIdPlay);
  for (int round = 0; round < 40; ++round) {
    model->OnPlaybackNotice();
    model->OnTypeButton(2);     // motion only: nothing of this store
    model->OnAllTypesButton();  // back to every type
    model->OnAllTypesButton();
    model->OnCameraHourDblClk(round % 16, 11 + 1);
    model->OnCameraHourDblClk(round % 16, 10 + 1);
    model->OnLayoutButton(round % 2 ? kIdLayout16 : kIdLayout4);
    if (mode() != kModePlay) model->OnPlayButton(kIdPlay);
  }
  // On a loaded machine the clicks can all come before the thread's first picture.
  ASSERT_TRUE(testing::WaitUntil([&] { return !view.drawn().empty(); }));
  EXPECT_TRUE(model->StopPlayback());
  for (const auto& d : view.drawn()) {
    ASSERT_TRUE(d.stamp) << "camera " << d.camera;
    EXPECT_EQ(d.stamp->camera, d.camera);
  }
}

}  // namespace
}  // namespace dvr::search
