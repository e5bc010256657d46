// Playback over boxes of encoded frames whose pictures carry their camera
// and frame counter: the frames shown in order at recorded speed and paced
// in virtual time, backward play over groups longer than the cache and a
// group at entry 0, the fastest setting's skips, the road at the end of a
// list across hours and boxes, short and hostile records passed over, the
// decoder following kind and size, kind 2 shown upright, the panes of the
// sixteen-pane layout, zoom, pictures a view holds or draws later, stopping
// the thread during a pacing wait, and the sound as the window's handlers
// steer it (the output records its calls): it follows the camera chosen
// during play, stops with Back, and a resume shows the buttons of the mode
// it resumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "playback_fixture.h"
#include "sound_fixture.h"

namespace dvr::search {
namespace {

using testing::At;
using testing::BoxBuilder;
using testing::CountingSource;
using testing::FakePlayer;
using testing::PacingDriver;
using testing::RecordingPlaybackView;
using testing::RecordingView;
using testing::SearchRoot;
using testing::Stamp;

class PlaybackTest : public ::testing::Test {
 protected:
  // Writes the boxes, opens day 2024-05-14 and its row `row`, and chooses
  // `camera` and `hour`: the playback view in mode 2.
  // `damage` runs once the boxes are written.
  void Open(const std::vector<const BoxBuilder*>& boxes, int camera, int hour, int row = 0,
            const std::function<void()>& damage = {}) {
    testing::WriteBoxes(root, boxes);
    if (damage) damage();
    setup = std::make_unique<CSearchSetup>(root.where(), root.paths());
    std::vector<SetupMessage> messages;
    ASSERT_TRUE(setup->LoadSetup(&messages));
    source = std::make_unique<CountingSource>(root.paths());
    model = testing::ModelOnTheDay(*setup, clock, window, view, pool, *source, &player);
    ASSERT_EQ(model->panel(), 1);
    model->OnRowDblClk(row);
    model->OnCameraHourDblClk(camera, hour + 1);
    ASSERT_EQ(model->panel(), 2);
    ASSERT_EQ(mode(), kModeFirst);
    driver = std::make_unique<PacingDriver>(clock, engine());
  }
  void TearDown() override {
    driver.reset();
    model.reset();
  }

  CPlaybackEngine& engine() { return model->engine(); }
  int mode() const { return model->playback().playMode; }
  // Runs dispatcher steps (and the window's notices) until `pred` holds.
  bool StepUntil(const std::function<bool()>& pred, int max_steps = 5000) {
    return testing::StepModelUntil(*model, pred, max_steps);
  }
  void Steps(int n) {
    for (int k = 0; k < n; ++k) {
      engine().PlayStep();
      model->OnPlaybackNotice();
    }
  }
  // The frame counters drawn for `camera`, in order.
  std::vector<int64_t> Counters(int camera) {
    std::vector<int64_t> out;
    for (const auto& d : view.drawn()) {
      if (d.camera != camera) continue;
      EXPECT_TRUE(d.stamp.has_value()) << "an unreadable picture in the pane of camera " << camera;
      if (!d.stamp) continue;
      EXPECT_EQ(d.stamp->camera, camera) << "a picture of another camera in its pane";
      out.push_back(d.stamp->frame);
    }
    return out;
  }
  // When the picture with frame counter `frame` of `camera` was first drawn.
  int64_t DrawnAt(int camera, int64_t frame) {
    for (const auto& d : view.drawn())
      if (d.camera == camera && d.stamp && d.stamp->frame == frame) return d.at;
    ADD_FAILURE() << "frame " << frame << " was not drawn";
    return -1;
  }
  static std::vector<int64_t> Range(int64_t from, int64_t to) {  // inclusive, either direction
    std::vector<int64_t> v;
    for (int64_t k = from;; k += from <= to ? 1 : -1) {
      v.push_back(k);
      if (k == to) break;
    }
    return v;
  }
  void SetSpeed(int position) { model->OnSpeedSlider(position); }

  SearchRoot root;
  VirtualClock clock;
  RecordingView window;
  RecordingPlaybackView view{true, &clock};
  FakePlayer player;  // silent unless a box holds sound
  CCodecPool pool;
  std::unique_ptr<CountingSource> source;
  std::unique_ptr<CSearchSetup> setup;
  std::unique_ptr<CSearchModel> model;
  std::unique_ptr<PacingDriver> driver;
};

// One camera's frames at `fps` from hour:minute:00 in `box`, counters from `first`.
void AddRun(BoxBuilder& box, int camera, int hour, int minute, int count, int fps, int64_t first,
            const BoxBuilder::Format& format = {}) {
  for (int k = 0; k < count; ++k) {
    const int ms = k * 1000 / fps;
    box.Add(camera, At(hour, minute + ms / 60000, ms / 1000 % 60, ms % 1000), first + k, format);
  }
}

TEST_F(PlaybackTest, RecordedSpeedShowsEveryFrameInOrderAndTakesTheRecordedTime) {
  BoxBuilder box('D', 1);
  AddRun(box, 0, 9, 0, 50, 5, 0);  // ten seconds at 5 frames a second
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  Steps(1);
  EXPECT_EQ(Counters(0), std::vector<int64_t>{0});  // mode 2: the first picture
  model->OnPlayButton(kIdPlay);
  ASSERT_EQ(mode(), kModePlay);
  const int64_t start = clock.NowMs();
  ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));  // the end of the day's recordings
  EXPECT_EQ(Counters(0), Range(0, 49)) << "each frame once, in order";
  // Five frames a second wait 200 ms each: from frame 5 to frame 45, eight seconds.
  EXPECT_EQ(DrawnAt(0, 45) - DrawnAt(0, 5), 8000);
  EXPECT_NEAR(double(clock.NowMs() - start), 9800.0, 9800 * 0.03);
  // The end: button 1001's click reached the window as the stopped buttons.
  EXPECT_TRUE(model->controls().enabled(kIdPlay));
  EXPECT_FALSE(model->controls().enabled(kIdPause));
  // Mode 2 shows the first picture again.
  Steps(2);
  EXPECT_EQ(Counters(0).back(), 0);
}

TEST_F(PlaybackTest, QuarterSpeedTakesFourTimesTheRecordedTime) {
  BoxBuilder box('D', 1);
  AddRun(box, 0, 9, 0, 20, 5, 0);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  Steps(1);
  SetSpeed(0);
  model->OnPlayButton(kIdPlay);
  const int64_t start = clock.NowMs();
  ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));
  EXPECT_EQ(Counters(0), Range(0, 19));
  EXPECT_EQ(DrawnAt(0, 15) - DrawnAt(0, 5), 4 * 2000);
  EXPECT_GT(clock.NowMs() - start, 4 * 3800 * 95 / 100);
}

TEST_F(PlaybackTest, FastestSettingShowsEvery15thFrameInOnePaneAndEvery30thInFour) {
  BoxBuilder::Format mjpeg;
  mjpeg.kind = 0;
  mjpeg.rate = 25;
  BoxBuilder box('D', 1);
  AddRun(box, 0, 9, 0, 120, 25, 0, mjpeg);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  Steps(1);
  SetSpeed(4);
  view.Take();
  model->OnPlayButton(kIdPlay);
  Steps(1);  // one pass covers the rest of the list
  EXPECT_EQ(engine().skipPair().one, 15);
  EXPECT_EQ(Counters(0), (std::vector<int64_t>{14, 29, 44, 59, 74, 89, 104, 119}));

  model->OnPlayButton(kIdFirst);
  Steps(1);
  model->OnLayoutButton(kIdLayout4);
  view.Take();
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return engine().position() >= 120; }, 10));
  // The counter went on from the pass before (it had reached 0 at frame 119).
  EXPECT_EQ(Counters(0), (std::vector<int64_t>{29, 59, 89, 119}));
}

TEST_F(PlaybackTest, BackwardPlayOverKeyFrames30ApartShowsEveryFrameDownToEntry1) {
  BoxBuilder::Format far;
  far.keyInterval = 30;
  BoxBuilder box('D', 1);
  AddRun(box, 0, 9, 0, 90, 10, 0, far);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  ASSERT_TRUE(box.keyFrame(0) && box.keyFrame(30) && box.keyFrame(60) && !box.keyFrame(59));
  Steps(1);
  SetSpeed(3);
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return engine().position() >= 80; }));
  view.Take();
  model->OnPlayButton(kIdReverse);
  ASSERT_EQ(mode(), kModeBackward);
  ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));  // no earlier hour or box
  // Backward from the position down to entry 1 (entry 0 is never visited).
  EXPECT_EQ(Counters(0), Range(80, 1));
  Steps(1);  // then mode 2 shows the first picture
  EXPECT_EQ(Counters(0).back(), 0);
}

TEST_F(PlaybackTest, AGroupStartingAtEntry0PlaysBackwardToEntry1) {
  BoxBuilder::Format far;
  far.keyInterval = 30;
  BoxBuilder box('D', 1);
  AddRun(box, 0, 9, 0, 12, 10, 100, far);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  model->OnPlayButton(kIdLast);
  Steps(1);
  EXPECT_EQ(Counters(0).back(), 111);  // the newest picture, decoded from entry 0
  EXPECT_EQ(engine().position(), 0u);  // the first entry of the group shown
  view.Take();
  model->OnPlayButton(kIdReverse);
  ASSERT_EQ(mode(), kModeBackward);
  // From position 0 nothing is visited: the end-of-list road stops in mode 2.
  ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));
  // Played forward to the end, then backward: 11 down to 1.
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return engine().position() >= 12; }));
  view.Take();
  model->OnPlayButton(kIdReverse);
  ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));
  EXPECT_EQ(Counters(0), Range(111, 101));
}

TEST_F(PlaybackTest, ForwardAfterBackwardGoesOnFromWhereBackwardStopped) {
  BoxBuilder box('D', 1);
  AddRun(box, 0, 9, 0, 60, 10, 0);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  Steps(1);
  SetSpeed(3);
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return engine().position() >= 40; }));
  model->OnPlayButton(kIdReverse);
  ASSERT_TRUE(StepUntil([&] { return engine().position() <= 33; }));
  view.Take();
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));
  // The frames between the group's key frame and the return point are
  // decoded unseen; play goes on at the return point in order.
  EXPECT_EQ(Counters(0), Range(33, 59));
}

TEST_F(PlaybackTest, TheEndOfAListGoesToTheNextHourThenTheNextBoxThenStops) {
  BoxBuilder first('D', 1), second('E', 2);
  AddRun(first, 0, 9, 58, 10, 5, 0);
  AddRun(first, 0, 10, 0, 10, 5, 10);
  AddRun(second, 0, 11, 30, 10, 5, 20);
  ASSERT_NO_FATAL_FAILURE(Open({&first, &second}, 0, 9));
  Steps(1);
  SetSpeed(3);
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));
  EXPECT_EQ(Counters(0), Range(0, 29));
  EXPECT_EQ(model->chosenRow(), 1);  // the second box is the row being played
  EXPECT_EQ(model->resultSelection(), (std::vector<uint8_t>{0, 1}));
  // Stopped: mode 2 shows the first pictures of the row being played.
  Steps(1);
  EXPECT_EQ(Counters(0).back(), 20);
  EXPECT_EQ(model->chosenHour(), 11);
  EXPECT_EQ(model->selectedMinute(), 30);

  // Backward from there crosses back into the first box's last hour.
  view.Take();
  model->OnPlayButton(kIdLast);
  Steps(1);
  model->OnPlayButton(kIdReverse);
  ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));
  // The last picture (its group starts at entry 0, where backward play
  // starts: nothing earlier in that box); then the first box's last hour
  // from its last index minus 1 down to its key frame (the frames before it
  // belong to a group of the hour before), then hour 9.
  std::vector<int64_t> want = {29, 18, 17, 16, 15};
  for (int64_t k : Range(8, 1)) want.push_back(k);
  EXPECT_EQ(Counters(0), want);
}

// A data file cut short no longer holds the pictures past its end: the row
// shows what it holds, then says "Image Not Found." once, reads nothing more
// of its box, and play stops at it: the next row's box is never shown under
// it, also when play is pressed again.
class CutBoxTest : public PlaybackTest {
 protected:
  // Box 1 (row 0) of ten frames from 9:00, its data file cut to hold only
  // the first `held` of them (and the next but its last 10 bytes); boxes 2
  // and 3 (rows 1 and 2) of ten frames from 10:00 and 11:00, counters from
  // 100 and 200. Row 0 is played from hour 9.
  void PlayCut(int held, bool into_next_record) {
    BoxBuilder cut('D', 1), next('D', 2), last('D', 3);
    AddRun(cut, 0, 9, 0, 10, 5, 0);
    AddRun(next, 0, 10, 0, 10, 5, 100);
    AddRun(last, 0, 11, 0, 10, 5, 200);
    const auto& e = cut.entries();
    const uint64_t end = e.back().offset + e.back().recordLength;
    const IdxEntry& first_lost = e[size_t(held)];
    const uint64_t keep = first_lost.offset + (into_next_record ? first_lost.recordLength - 10 : 0);
    ASSERT_NO_FATAL_FAILURE(
        Open({&cut, &next, &last}, 0, 9, 0, [&] { BoxBuilder::Truncate(root, 'D', 1, end - keep); }));
    Steps(1);
    SetSpeed(3);
    model->OnPlayButton(kIdPlay);
    ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));
    EXPECT_EQ(Counters(0), held > 0 ? Range(0, held - 1) : std::vector<int64_t>{});
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, "Image Not Found.");
    EXPECT_EQ(model->chosenRow(), 0);
    // The first record lost was tried once at most; none after it was.
    EXPECT_LE(source->DataReads(first_lost.offset + kFrameHeaderSize), 1);
    for (size_t k = size_t(held) + 1; k < e.size(); ++k)
      EXPECT_EQ(source->DataReads(e[k].offset + kFrameHeaderSize), 0) << "frame " << k;
    model->OnPlayButton(kIdPlay);
    StepUntil([] { return false; }, 200);
    for (int64_t k : Counters(0)) EXPECT_LT(k, held) << "a picture the row does not hold";
    EXPECT_EQ(model->chosenRow(), 0);
    EXPECT_EQ(window.messages.size(), 1u);

    // Another row opened plays on into the next as ever.
    model->OnBack();
    ASSERT_EQ(model->panel(), 1);
    model->OnRowDblClk(1);
    model->OnCameraHourDblClk(0, 10 + 1);
    view.Take();
    model->OnPlayButton(kIdPlay);
    ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));
    std::vector<int64_t> want = Range(100, 109);
    for (int64_t k : Range(200, 209)) want.push_back(k);
    EXPECT_EQ(Counters(0), want);
    EXPECT_EQ(model->chosenRow(), 2);
  }
};

TEST_F(CutBoxTest, InsideItsLastRecord) { PlayCut(9, true); }
TEST_F(CutBoxTest, AfterHalfItsRecords) { PlayCut(5, false); }
// Cut to nothing: choosing its hour says so at once.
TEST_F(CutBoxTest, ToNothing) { PlayCut(0, false); }

TEST_F(PlaybackTest, ATwiceLoadedEntryIsReadOnce) {
  BoxBuilder box('D', 1);
  AddRun(box, 0, 9, 0, 5, 5, 0);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  Steps(3);  // mode 2 shows the first picture on every step it is asked to
  model->OnPlayButton(kIdPlay);  // play loads entry 0 again: already loaded
  Steps(2);
  EXPECT_EQ(source->DataReads(box.entries()[0].offset + kFrameHeaderSize), 1);
  EXPECT_EQ(Counters(0), (std::vector<int64_t>{0, 1}));
}

TEST_F(PlaybackTest, OversizeRecordsAndPicturesArePassedOverOnEveryRoad) {
  BoxBuilder box('D', 1);
  BoxBuilder::Format mjpeg;
  mjpeg.kind = 0;
  FrameHeader head{};
  head.keyFrame = 1;
  auto hostile = [&](int second, uint32_t length, int width, int height) {
    IdxEntry e{};
    e.time = At(9, 0, second, 500);
    e.camera = 0;
    e.events = 1;
    e.width = uint16_t(width);
    e.height = uint16_t(height);
    e.recordLength = length;
    box.AddRaw(e, head, std::vector<uint8_t>(64, 0xFF));
  };
  for (int k = 0; k < 8; ++k) {
    box.Add(0, At(9, 0, k), k, mjpeg);
    switch (k) {
      case 1: hostile(k, 100, 352, 240); break;                   // under 129 bytes
      case 2: hostile(k, kFrameHeaderSize + (2u << 20), 352, 240); break;  // data over 1 MB
      case 3: hostile(k, 200, 0, 240); break;                     // no picture
      case 4: hostile(k, 200, 720, 576); break;                   // wider than 704
      case 5: hostile(k, 200, 704, 600); break;                   // higher than 576
      case 6: hostile(k, 0xFFFFFFFF, 352, 240); break;
    }
  }
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  Steps(1);
  SetSpeed(3);
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return engine().position() >= engine().playList().count(); }));
  EXPECT_EQ(Counters(0), Range(0, 7));
  view.Take();
  model->OnPlayButton(kIdReverse);
  ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));
  EXPECT_EQ(Counters(0), Range(7, 1));
  model->OnPlayButton(kIdLast);
  Steps(1);
  EXPECT_EQ(Counters(0).back(), 7);
}

TEST_F(PlaybackTest, TheDecoderIsMadeOncePerKindChangeAndOpenedOncePerSizeChange) {
  BoxBuilder box('D', 1);
  BoxBuilder::Format mjpeg, mpeg4, d1, usb;
  mjpeg.kind = 0;
  d1.width = 704;
  d1.height = 480;
  usb.kind = 2;
  int64_t n = 0;
  for (const BoxBuilder::Format* f : {&mjpeg, &mpeg4, &d1, &mpeg4, &usb})
    for (int k = 0; k < 5; ++k, ++n) box.Add(0, At(9, 0, int(n / 5), int(n % 5) * 200), n, *f);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  Steps(1);
  SetSpeed(3);
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));
  EXPECT_EQ(Counters(0), Range(0, 24));
  // Kinds 0 -> 1 -> 2: two decoders made; sizes 352 -> 704 -> 352: two re-opens.
  EXPECT_EQ(engine().codec().recreations(0), 2);
  EXPECT_EQ(engine().codec().reopens(0), 2);
}

TEST_F(PlaybackTest, Kind2IsShownUpright) {
  BoxBuilder box('D', 1);
  BoxBuilder::Format usb;
  usb.kind = 2;
  AddRun(box, 3, 9, 0, 6, 5, 500, usb);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 3, 9));
  Steps(1);
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return engine().position() >= 6; }));
  // The stamp's digits read only from an upright picture.
  EXPECT_EQ(Counters(3), Range(500, 505));
  EXPECT_TRUE(engine().panePicture(3).topDown);  // as kind 2 delivers it
  ASSERT_TRUE(pool.Slot(3)->ready());
  EXPECT_EQ(pool.Slot(3)->kind(), 2u);
  // A still of it is taken upright from a copy: the shown picture stays as it was.
  const auto shownPixels = [&] {
    const DecodedPicture& p = engine().panePicture(3);
    return std::vector<uint8_t>(p.Bgrx(), p.Bgrx() + size_t(p.width) * size_t(p.height) * 4);
  };
  const std::vector<uint8_t> shown_before = shownPixels();
  CPlaybackEngine::ShownPicture still;
  ASSERT_TRUE(engine().CurrentPicture(&still));
  EXPECT_EQ(still.camera, 3);
  EXPECT_EQ(testing::ReadStamp(still.bgrx.data(), still.width, still.height), (testing::Stamp{3, 505}));
  EXPECT_EQ(shownPixels(), shown_before);
  ASSERT_TRUE(engine().CurrentPicture(&still));
  EXPECT_EQ(testing::ReadStamp(still.bgrx.data(), still.width, still.height), (testing::Stamp{3, 505}));
}

TEST_F(PlaybackTest, SixteenPanesShowEachCameraInItsCell) {
  BoxBuilder box('D', 1);
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 16; ++c) box.Add(c, At(9, 0, k, c * 10), 1000 * c + k);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  model->OnLayoutButton(kIdLayout16);
  view.Take();
  model->OnPlayButton(kIdFirst);
  Steps(1);
  std::vector<int> seen(16, 0);
  for (const auto& d : view.drawn()) {
    ASSERT_TRUE(d.stamp);
    EXPECT_EQ(d.stamp->camera, d.camera);
    EXPECT_EQ(d.dest, PaneCell(3, 0, d.camera, {352, 240})) << d.camera;
    EXPECT_EQ(d.number, PaneCameraText(d.camera));
    EXPECT_EQ(d.title, "Camera " + std::to_string(d.camera + 1));
    ++seen[size_t(d.camera)];
  }
  for (int c = 0; c < 16; ++c) EXPECT_GE(seen[size_t(c)], 1) << c;
  // Play: each pane follows its own camera.
  SetSpeed(3);
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return mode() == kModeFirst; }));
  for (int c = 0; c < 16; ++c) {
    const std::vector<int64_t> shown = Counters(c);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << c;
    EXPECT_EQ(shown.back(), 1000 * c + 2) << c;
  }
}

TEST_F(PlaybackTest, ALayoutChangeWhilePausedDrawsEveryCamerasLastPicture) {
  BoxBuilder box('D', 1);
  BoxBuilder::Format mjpeg;
  mjpeg.kind = 0;
  for (int k = 0; k < 20; ++k)
    for (int c = 0; c < 4; ++c) box.Add(c, At(9, 0, k / 5, (k % 5) * 200 + c * 10), 100 * c + k, mjpeg);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  Steps(1);
  SetSpeed(3);
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return engine().position() >= 40; }));
  model->OnPlayButton(kIdPause);
  view.Take();
  model->OnLayoutButton(kIdLayout4);
  const auto drawn = view.Take();
  ASSERT_EQ(drawn.size(), 4u);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(drawn[size_t(c)].camera, c);
    ASSERT_TRUE(drawn[size_t(c)].stamp);
    EXPECT_EQ(drawn[size_t(c)].stamp->frame, 100 * c + 9) << c;
  }
}

TEST_F(PlaybackTest, ZoomCutsTheSinglePaneAndDefaultSizeRestoresIt) {
  BoxBuilder box('D', 1);
  BoxBuilder::Format d1;
  d1.width = 704;
  d1.height = 480;
  AddRun(box, 0, 9, 0, 3, 5, 0, d1);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  Steps(1);
  model->OnPlayButton(kIdPause);
  ASSERT_TRUE(model->controls().enabled(kIdZoomIn));
  EXPECT_FALSE(model->controls().enabled(kIdZoomOut));
  view.Take();
  model->OnZoomButton(kIdZoomIn);
  auto drawn = view.Take();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().dest, (PixRect{0, 0, 720, 576}));
  EXPECT_EQ(drawn.back().source.w, 720 * 704 / 880);
  EXPECT_TRUE(model->controls().enabled(kIdZoomOut));
  for (int k = 0; k < 30; ++k) model->OnZoomButton(kIdZoomIn);
  EXPECT_FALSE(model->controls().enabled(kIdZoomIn)) << "under a sixth of the picture";
  model->OnZoomButton(kIdDefaultSize);
  drawn = view.Take();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().dest, (PixRect{8, 48, 704, 480}));
  EXPECT_EQ(drawn.back().source, (PixRect{0, 0, 704, 480}));
  EXPECT_EQ(engine().zoom(0), 0);
  EXPECT_FALSE(model->controls().enabled(kIdZoomOut));
}

TEST_F(PlaybackTest, FiltersWorkOnTheShownPictureAndUndoRestoresIt) {
  BoxBuilder box('D', 1);
  AddRun(box, 0, 9, 0, 3, 5, 0);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  Steps(1);
  model->OnPlayButton(kIdPause);
  int w = 0, h = 0;
  const std::vector<uint8_t> before = view.LastPixels(0, &w, &h);
  model->OnFilterButton(kIdBrightness);
  EXPECT_TRUE(model->controls().enabled(kIdUndo));
  std::vector<uint8_t> brighter = view.LastPixels(0, &w, &h);
  ASSERT_EQ(brighter.size(), before.size());
  EXPECT_EQ(brighter[0], std::min(255, before[0] + 30));
  model->OnFilterButton(kIdUndo);
  EXPECT_FALSE(model->controls().enabled(kIdUndo));
  const std::vector<uint8_t> back = view.LastPixels(0, &w, &h);
  for (size_t i = 0; i < back.size(); i += 4) ASSERT_EQ(back[i], before[i]) << i;
}

// The window's view holds pane pictures and draws them later, on its own
// thread: while held a picture stays as it was drawn, every frame still
// shown in order; and a view that turns a held picture into pixels only when
// it draws it, after playback went on, still gets the frame it was given.
class HeldPictures : public PlaybackTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldPictures, StayTheFramesTheyWereGivenWhilePlaybackGoesOn) {
  const bool drawnLater = GetParam();
  BoxBuilder box('D', 1);
  AddRun(box, 0, 9, 0, 60, 5, 0);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  Steps(1);
  if (drawnLater) view.DrawLater(3);
  else view.KeepHolds(3);
  SetSpeed(3);
  model->OnPlayButton(kIdPlay);
  model->StartPlayback();
  // The window lets the holds go now and then.
  EXPECT_TRUE(testing::WaitUntil([&] {
    view.CheckAndDropHolds();
    return mode() == kModeFirst;
  }));
  EXPECT_TRUE(model->StopPlayback());
  view.CheckAndDropHolds();
  EXPECT_EQ(view.changedWhileHeld(), 0);
  if (drawnLater) {
    EXPECT_GE(view.drawnLate(), 3);
    return;
  }
  EXPECT_GE(view.held(), 59);
  const std::vector<int64_t> shown = Counters(0);
  ASSERT_GE(shown.size(), 60u);
  EXPECT_EQ(std::vector<int64_t>(shown.begin(), shown.begin() + 60), Range(0, 59));
}

INSTANTIATE_TEST_SUITE_P(DrawnAtOnceOrLater, HeldPictures, ::testing::Bool());

TEST_F(PlaybackTest, StoppingDuringAPacingWaitReturnsAtOnce) {
  BoxBuilder box('D', 1);
  AddRun(box, 0, 9, 0, 10, 1, 0);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  driver.reset();  // nothing moves the clock: a wait lasts
  Steps(1);
  SetSpeed(0);
  model->OnPlayButton(kIdPlay);
  model->StartPlayback();
  ASSERT_TRUE(testing::WaitUntil([&] { return engine().pacingDeadline() >= 0; }));
  const int64_t now = clock.NowMs();
  EXPECT_TRUE(model->StopPlayback());
  EXPECT_EQ(clock.NowMs(), now);
  EXPECT_FALSE(engine().running());
}

// Cameras 0, 1 and 2 at 5 frames a second from 10:00:00.050 for `seconds`,
// in box D:1; cameras 0 and 1 recorded sound from 09:59:50 to `seconds` + 20 s
// later, camera 2 none.
void SoundBox(SearchRoot& root, BoxBuilder& box, int seconds) {
  for (int k = 0; k < seconds * 5; ++k)
    for (int c = 0; c < 3; ++c) box.Add(c, At(10, 0, k / 5, k % 5 * 200 + 50), k);
  box.SetSoundCameras(0x3);
  for (int c : {0, 1}) testing::WriteCameraSound(root, 'D', 1, c, At(9, 59, 50), seconds + 20);
}

// The data offset of the one-second block that covers the shown frame.
std::string CoveringSeek(const CurrentFrame& f) {
  const int64_t ms = MsBetween(At(9, 59, 50), f.time);
  return "seek " + std::to_string(ms / 1000 * 8000);
}

TEST_F(PlaybackTest, TheSoundFollowsTheCameraChosenDuringPlay) {
  BoxBuilder box('D', 1);
  SoundBox(root, box, 12);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 10));
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return player.PlayingFile() == "A0000100000.BOX"; }));
  EXPECT_EQ(player.LastSeek(), CoveringSeek(engine().frame()));
  Steps(10);
  EXPECT_EQ(player.PlayingFile(), "A0000100000.BOX");
  // Camera 1's cell of the same hour: its pictures, and its sound from the
  // block of the frame shown then.
  model->OnCameraHourDblClk(1, 11);
  ASSERT_TRUE(StepUntil([&] { return player.PlayingFile() == "A0000101000.BOX"; }, 50))
      << "camera 1's pictures play with " << player.PlayingFile();
  EXPECT_EQ(player.LastSeek(), CoveringSeek(engine().frame()));
  EXPECT_EQ(player.Count("close 0"), 1);  // camera 0's clip was put away
  // Camera 2 has no sound: camera 1's stops with its pictures, nothing else plays.
  const size_t made = player.files.size();
  model->OnCameraHourDblClk(2, 11);
  ASSERT_TRUE(StepUntil([&] { return !player.ClipPlaying(); }, 50));
  Steps(20);
  EXPECT_FALSE(player.ClipPlaying());
  EXPECT_EQ(player.files.size(), made);
  const size_t drawn = view.drawn().size();
  Steps(10);
  EXPECT_GT(view.drawn().size(), drawn) << "the pictures go on";
  // The timer's comparison finds no clip in step: the pacing follows the pictures alone.
  engine().AudioTick(false);
  EXPECT_EQ(engine().audio().blockRelation(), 0);
  EXPECT_FALSE(engine().audio().outOfStep());
}

TEST_F(PlaybackTest, BackAfterPlayCrossedIntoTheNextHourStopsTheSound) {
  BoxBuilder box('D', 1);
  AddRun(box, 0, 10, 59, 50, 5, 0);  // 10:59:00 to 10:59:09.8 ...
  AddRun(box, 0, 11, 0, 10, 5, 50);  // ... and 11:00:00 to 11:00:01.8
  box.SetSoundCameras(0x1);
  testing::WriteCameraSound(root, 'D', 1, 0, At(10, 58, 50), 200);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 10));
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return model->chosenHour() == 11 && player.ClipPlaying(); }));
  EXPECT_TRUE(model->controls().enabled(kIdBack));
  player.log.clear();
  model->OnBack();
  EXPECT_EQ(player.log, (std::vector<std::string>{"stop", "reset"}));
  EXPECT_FALSE(player.ClipPlaying());
  Steps(20);
  EXPECT_FALSE(player.ClipPlaying());
  EXPECT_EQ(player.Count("play"), 0);
}

TEST_F(PlaybackTest, AResumeShowsTheButtonsOfTheModeItResumes) {
  BoxBuilder box('D', 1);
  AddRun(box, 0, 10, 0, 100, 5, 0);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 10));
  Steps(1);
  const int tools[] = {kIdPrint, kIdSave, kIdSharpen, kIdSoften, kIdContrast, kIdBrightness, kIdWatermark};
  struct Case {
    int button, mode;
    std::atomic<uint32_t> PlaybackState::*pressed;
  } cases[] = {{kIdPlay, kModePlay, &PlaybackState::playPressed},
               {kIdReverse, kModeBackward, &PlaybackState::reversePressed}};
  for (const Case& c : cases) {
    model->OnPlayButton(c.button);
    Steps(5);
    model->OnPlayButton(kIdPause);
    ASSERT_EQ(mode(), kModePaused);
    for (int id : tools) EXPECT_TRUE(model->controls().enabled(id)) << "paused: " << id;
    model->OnPlayButton(kIdPause);
    EXPECT_EQ(mode(), c.mode);
    EXPECT_EQ((model->playback().*c.pressed).load(), 1u) << c.button << " is shown pressed";
    for (int id : tools) EXPECT_FALSE(model->controls().enabled(id)) << "resumed " << c.button << ": " << id;
    EXPECT_TRUE(model->controls().enabled(kIdPause));
    Steps(5);
  }
}

// Stop pressed just after play crossed into the next hour: the first picture
// of that hour is the one on the screen, so nothing is read again, and the
// sound stops all the same.
TEST_F(PlaybackTest, StopWhoseFirstPictureIsTheOneOnTheScreenStopsTheSound) {
  BoxBuilder box('D', 1);
  AddRun(box, 0, 10, 59, 45, 5, 0);  // 10:59:00 to 10:59:08.8, key frames 0, 15, 30 ...
  AddRun(box, 0, 11, 0, 20, 5, 45);  // ... and 45, the first of 11:00
  ASSERT_TRUE(box.keyFrame(45));
  box.SetSoundCameras(0x1);
  testing::WriteCameraSound(root, 'D', 1, 0, At(10, 58, 50), 100);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 10));
  Steps(1);
  model->OnPlayButton(kIdPlay);
  ASSERT_TRUE(StepUntil([&] { return model->chosenHour() == 11 && Counters(0).back() == 45; }));
  ASSERT_TRUE(player.ClipPlaying());
  const int reads = source->DataReads(box.entries()[45].offset);
  player.log.clear();
  model->OnPlayButton(kIdStop);
  Steps(3);
  EXPECT_EQ(Counters(0).back(), 45);
  EXPECT_EQ(source->DataReads(box.entries()[45].offset), reads) << "the picture on the screen was read again";
  EXPECT_FALSE(player.ClipPlaying()) << "the sound plays on after Stop";
  EXPECT_EQ(player.log, (std::vector<std::string>{"stop", "reset"}));
}

// Two cameras whose frames carry different events: the record-type lamps
// show the selected pane's frame, in one pane and in four, forward and
// backward, and follow a camera chosen afterwards.
TEST_F(PlaybackTest, TheLampsShowTheEventsOfTheSelectedPanesFrame) {
  constexpr uint8_t kEvents[2] = {0x18, 0x01};  // camera 0: audio and manual; camera 1: schedule
  BoxBuilder box('D', 1);
  for (int k = 0; k < 40; ++k)
    for (int c = 0; c < 2; ++c) box.Add(c, At(9, 0, k / 4, (k % 4) * 250 + c * 10), 100 * c + k, {}, kEvents[c]);
  ASSERT_NO_FATAL_FAILURE(Open({&box}, 0, 9));
  SetSpeed(3);
  // The lamps after each step of a walk that ends at the first pictures.
  auto walk = [&](int button) {
    std::set<int> lamps;
    model->OnPlayButton(button);
    EXPECT_TRUE(StepUntil([&] {
      PlaybackSnapshot s;
      engine().Snapshot(&s);
      if (s.haveFrame) lamps.insert(s.frameEvents);
      return mode() == kModeFirst;
    }));
    return lamps;
  };
  EXPECT_EQ(walk(kIdPlay), std::set<int>{0x18}) << "one pane";
  model->OnLayoutButton(kIdLayout4);
  EXPECT_EQ(walk(kIdPlay), std::set<int>{0x18}) << "four panes";
  EXPECT_GT(Counters(1).size(), 10u) << "camera 1's pane is drawn too";
  model->OnPlayButton(kIdLast);
  Steps(2);
  view.Take();
  EXPECT_EQ(walk(kIdReverse), std::set<int>{0x18}) << "four panes, backward";
  EXPECT_GT(Counters(1).size(), 10u) << "camera 1's pane is drawn backward too";
  // Camera 1 chosen: its frames set the lamps, camera 0's no longer do.
  model->OnCameraHourDblClk(1, 10);
  PlaybackSnapshot chosen;
  engine().Snapshot(&chosen);
  EXPECT_EQ(chosen.frameEvents, 0) << "camera 0's events after camera 1 was chosen";
  std::set<int> lamps = walk(kIdPlay);
  EXPECT_TRUE(lamps.count(0x01));
  EXPECT_FALSE(lamps.count(0x18));
}

}  // namespace
}  // namespace dvr::search
