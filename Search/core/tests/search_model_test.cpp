// The search window's logic over a small store: initial values, the panels
// from calendar to playback view and back, the automatic backup road, the
// end of the program, the selection check and closing the recorder.
#include <gtest/gtest.h>

#include <fstream>

#include "search_fixture.h"

namespace dvr::search {
namespace {

using testing::StoredBox;
using testing::Entry;
using testing::RecordingView;
using testing::SearchRoot;

// Keeps the calls in order as one string, so a test can check both which steps ran and their
// sequence. WaitWorkerEnd, LoadSelection and the rest do no work of their own.
class FakeImageBackup final : public IImageBackupDialog {
 public:
  explicit FakeImageBackup(CSearchSetup& setup) : setup_(setup) {}
  void Reset() override { calls += "reset;"; }
  void ClearMoveBox() override { calls += "move;"; }
  int MarkAutoClose() override {
    calls += "auto;";
    return 1;
  }
  void PrepareBackup() override {
    calls += "prepare;";
    // Copies the boxes marked at this moment, so the model must have set the selection before it
    // calls PrepareBackup. The values are zero-based box positions: box number 1 is 0.
    taken.clear();
    for (uint32_t k = 0; k < setup_.selectionCount(); ++k)
      if (setup_.selection()[k].selected) taken.push_back(uint32_t{setup_.selection()[k].box});
  }
  void LoadSelection() override { calls += "load;"; }
  // Reports the copy as running until a test sets workerEnded, which lets the test decide at which
  // poll the backup ends.
  int WaitWorkerEnd() override { return workerEnded ? 1 : 0; }
  void RemoveFromList(const std::string& a, const std::string& b) override { removed.push_back(a + "|" + b); }
  void Show() override { calls += "show;"; }
  void DisableCancel() override { calls += "nocancel;"; }

  std::string calls;
  std::vector<uint32_t> taken;
  std::vector<std::string> removed;
  bool workerEnded = false;

 private:
  CSearchSetup& setup_;
};

class FakeAviBackup final : public IAviBackupDialog {
 public:
  void Reset() override {}
  void LoadSelection() override { calls += "load;"; }
  void CreateConverter() override { calls += "converter;"; }
  void UpdateSizeText() override { calls += "size;"; }
  void RemoveFromList(const std::string&, const std::string&) override {}
  void Show() override { calls += "show;"; }
  std::string calls;
};

// A recorder whose answers the test sets through the fields below. It counts close requests, so a
// test can prove that none was sent.
class FakeRecorder final : public RecorderProcess {
 public:
  // Fills in the instance whatever the lookup result is, so the model has to go by the returned
  // value and not by the pid.
  RecorderLookup Find(RecorderInstance* out) override {
    *out = {4242, 7};
    return lookup;
  }
  bool SendClose(const RecorderInstance& r) override {
    ++closes;
    // Accepts only the pid that Find handed out, which shows that the model passes on the instance
    // it found.
    return r.pid == 4242 && reachable;
  }
  // With polls_left at 3 the first two calls return false and the third returns true. When obeys
  // is false the count still runs down but the answer stays false.
  bool Gone(const RecorderInstance&) override { return --polls_left <= 0 && obeys; }

  RecorderLookup lookup = RecorderLookup::kOurs;
  bool reachable = true, obeys = true;
  int polls_left = 3;
  int closes = 0;
};

// Load must run before Model, because Model dereferences setup. A test may call the pair again to
// start over with other settings.
class ModelTest : public ::testing::Test {
 protected:
  void Load(int auto_excute = 0) {
    // Five boxes with the current one at 4, the zero-based place of box 5, which is the one being
    // recorded below.
    root.WriteSettings(auto_excute, 5, 4);
    root.WriteStore({
        // An entry whose second is out of range counts its hour but never plays.
        {'D', 1, {Entry(2024, 5, 14, 9, 15, 0, 0, 0), Entry(2024, 5, 14, 9, 16, 30, 0, 1, 0x04),
                  Entry(2024, 5, 14, 11, 0, 61, 0, 0), Entry(2024, 5, 14, 10, 0, 1, 0, 0)}},
        {'D', 2, {Entry(2024, 5, 14, 8, 0, 0, 0, 2)}},
        {'E', 3, {Entry(2024, 5, 10, 8, 0, 0, 0, 2)}},
        {'E', 4, {Entry(2024, 5, 12, 8, 0, 0, 0, 2)}},
        {'D', 5, {}, 0, true},  // being recorded
    });
    setup = std::make_unique<CSearchSetup>(root.where(), root.paths());
    ASSERT_TRUE(setup->LoadSetup(nullptr));
  }
  // With dialogs false in a fresh fixture, image and avi stay null and the model is given null
  // pointers for both backup dialogs.
  CSearchModel& Model(bool dialogs = true) {
    if (dialogs) {
      image = std::make_unique<FakeImageBackup>(*setup);
      avi = std::make_unique<FakeAviBackup>();
    }
    model = std::make_unique<CSearchModel>(
        CSearchModel::Services{*setup, clock, &recorder, image.get(), avi.get()}, view);
    // The model's start time is noon on 20 May 2024, so the calendar opens on the month that holds
    // all the boxes' entries.
    model->Init(Entry(2024, 5, 20, 12, 0, 0, 0, 0).time);
    return *model;
  }

  // Members are destroyed in reverse order, so the model goes before the dialogs, setup, view,
  // recorder and clock that it was given.
  SearchRoot root;
  VirtualClock clock;
  FakeRecorder recorder;
  RecordingView view;
  std::unique_ptr<CSearchSetup> setup;
  std::unique_ptr<FakeImageBackup> image;
  std::unique_ptr<FakeAviBackup> avi;
  std::unique_ptr<CSearchModel> model;
};

TEST_F(ModelTest, InitialValues) {
  Load();
  CSearchModel& m = Model();
  const auto& v = m.playbackValues();
  EXPECT_EQ(v.skipOne, 1);
  EXPECT_EQ(v.skipMany, 2);
  EXPECT_EQ(v.volume, 22);
  EXPECT_EQ(v.audioFileSet, -1);
  EXPECT_EQ(v.speedSetting + v.speedDirection + v.speedShift + v.rowBeingPlayed, 0);
  EXPECT_EQ(m.playback().playMode, 0);
  EXPECT_EQ(m.playback().displayMode, 0);
  EXPECT_EQ(m.selectedCamera(), 0);
  EXPECT_EQ(m.panel(), 0);
  EXPECT_EQ(m.view(), 0);
  EXPECT_EQ(m.playback().pictureValid, 1);
  // All-types state; the calendar panel with its controls.
  EXPECT_EQ(m.filter().mask(), 0x1F);
  EXPECT_TRUE(m.filter().allTypes());
  // Joins both numbers into one check: 2024 * 100 + 5 is 202405.
  EXPECT_EQ(m.shownYear() * 100 + m.shownMonth(), 202405);
  // Day cells count from the first of the month, so the 14th lies 13 cells further on.
  EXPECT_EQ(m.calendar().state(m.calendar().firstDayCell() + 13), kCellMarked);  // the 14th
  for (int id : {kIdPlay, kIdPause, kIdBack, kIdTypeAlways, kIdAllTypes, kIdImgBackup, kIdAviBackup, kIdPrint})
    EXPECT_FALSE(m.controls().enabled(id)) << id;
  EXPECT_TRUE(m.controls().visible(kIdDayCells));
  EXPECT_FALSE(m.controls().visible(kIdResultList));
  // The saved list: every box with an index but the one being recorded.
  EXPECT_EQ(setup->selectionCount(), 4u);
}

// The recorder's ring moves on while the program is open: a day's list shows
// the summary as it stands when the list is shown, not as it was at start (a
// box recorded over since is gone from its old day, one finished since is there).
TEST_F(ModelTest, ADaysListShowsTheRingAsItStandsNow) {
  Load();
  CSearchModel& m = Model();
  m.OnDayChosen(14, 0);
  ASSERT_EQ(m.resultRows().size(), 2u);
  // Setup is not loaded again after this, so the new rows can come only from the model reading the
  // store files anew.
  std::vector<StoredBox> ring = {
      {'D', 1, {Entry(2024, 5, 14, 9, 15, 0, 0, 0), Entry(2024, 5, 14, 9, 16, 30, 0, 1, 0x04)}},
      {'D', 2, {Entry(2024, 5, 20, 7, 0, 0, 0, 2)}},  // recorded over
      {'E', 3, {Entry(2024, 5, 10, 8, 0, 0, 0, 2)}},
      {'E', 4, {Entry(2024, 5, 12, 8, 0, 0, 0, 2)}},
      {'D', 5, {Entry(2024, 5, 14, 12, 0, 0, 0, 1)}},  // finished since
  };
  root.WriteStore(ring);
  m.OnBack();
  EXPECT_EQ(m.OnDayPicked(20), 1);  // the day probed in the calendar
  ASSERT_EQ(m.resultRows().size(), 1u);
  EXPECT_EQ(m.resultRows()[0].file, "D:\\Imagebox\\IMG00002.IDX");
  // Box 1 leaves the 14th only after the 20th was listed, so anything kept from that earlier
  // reading would now be out of date.
  ring[0].entries = {Entry(2024, 5, 20, 8, 0, 0, 0, 0)};  // and the next one
  root.WriteStore(ring);
  m.OnDayChosen(14, 0);  // the day clicked
  // Box 2 left the 14th in the first rewrite and box 1 in the second, so the newly finished box 5
  // stands alone.
  ASSERT_EQ(m.resultRows().size(), 1u);
  EXPECT_EQ(m.resultRows()[0].file, "D:\\Imagebox\\IMG00005.IDX");
}

TEST_F(ModelTest, FromTheCalendarToTheMinutesAndBack) {
  Load();
  CSearchModel& m = Model();
  m.OnDayChosen(16, 0);  // no boxes: nothing changes
  EXPECT_EQ(m.panel(), 0);
  m.OnDayChosen(14, 1);  // a flag in the low byte: ignored
  EXPECT_EQ(m.panel(), 0);
  m.OnDayChosen(14, 0);
  ASSERT_EQ(m.panel(), 1);
  ASSERT_EQ(m.resultRows().size(), 2u);
  EXPECT_EQ(m.resultRows()[0].file, "D:\\Imagebox\\IMG00002.IDX");  // 8:00 before 9:15
  EXPECT_TRUE(m.controls().visible(kIdResultList));
  EXPECT_TRUE(m.controls().enabled(kIdBack));
  EXPECT_TRUE(m.controls().enabled(kIdImgBackup));
  EXPECT_EQ(setup->selectionCount(), 2u);

  // Row 1 is box 1, since the rows are sorted by time and box 2 comes first.
  m.OnRowDblClk(1);
  EXPECT_TRUE(m.boxOpened());
  EXPECT_TRUE(m.controls().enabled(kIdTypeAlways));
  // hourFlag takes a zero-based camera and the plain hour. Box 1 has camera 0 at 9:15 and 10:00
  // and camera 1 at 9:16, so only the last check, camera 1 at 10, finds nothing.
  EXPECT_EQ(m.hourFlag(0, 9), 1);
  EXPECT_EQ(m.hourFlag(1, 9), 1);
  EXPECT_EQ(m.hourFlag(0, 10), 1);
  EXPECT_EQ(m.hourFlag(1, 10), 0);

  // Columns run one ahead of the hours: column 12 is hour 11, in which camera 1 has no entry.
  m.OnCameraHourDblClk(1, 12);  // a white cell: nothing
  EXPECT_EQ(m.panel(), 1);
  m.OnCameraHourDblClk(1, 10);  // camera 2, hour 9
  ASSERT_EQ(m.panel(), 2);
  EXPECT_EQ(m.selectedCamera(), 1);
  EXPECT_EQ(m.chosenHour(), 9);
  // The list takes in both cameras' entries of hour 9, not just those of the camera clicked. It
  // therefore starts at camera 0's picture of 9:15:00, although camera 1 is selected.
  EXPECT_EQ(m.playList().count(), 2u);
  EXPECT_EQ(m.selectedMinute(), 15);
  // The colour follows the events of the minute: 0x01, the default of Entry, shows green, 0x04
  // shows red, and a minute without entries is white.
  EXPECT_EQ(m.minuteColor(15), kCellGreen);
  EXPECT_EQ(m.minuteColor(16), kCellRed);
  EXPECT_EQ(m.minuteColor(17), kCellWhite);
  EXPECT_EQ(m.selectedSecond(), 0);
  EXPECT_EQ(m.playback().playMode, 2);
  EXPECT_TRUE(m.controls().enabled(kIdPlay));
  EXPECT_FALSE(m.controls().enabled(kIdPause));
  EXPECT_FALSE(m.controls().enabled(kIdTypeAlways));
  EXPECT_FALSE(m.controls().visible(kIdResultList));

  // Minutes and seconds are picked while paused only.
  m.OnMinuteClick(16);
  EXPECT_EQ(m.selectedMinute(), 15);
  m.OnPlayButton(kIdPause);
  ASSERT_EQ(m.playback().paused, 1u);
  // Minute 16 has a single picture, at second 30, so the click also moves the second to 30 and the
  // position to 1, the second entry of the list.
  m.OnMinuteClick(16);
  EXPECT_EQ(m.selectedMinute(), 16);
  EXPECT_EQ(m.selectedSecond(), 30);
  EXPECT_EQ(m.position(), 1u);
  EXPECT_EQ(m.currentMinute(), 16);
  m.OnSecondClick(29);  // no frames in that second
  EXPECT_EQ(m.selectedSecond(), 30);

  m.OnBack();
  EXPECT_EQ(m.panel(), 1);
  EXPECT_TRUE(m.boxOpened());  // the row is opened again
  EXPECT_EQ(m.minuteColor(15), kCellWhite);
  EXPECT_FALSE(m.controls().enabled(kIdPlay));
  // A type filter, then back to the calendar: all types again.
  m.OnTypeButton(2);
  // Button 2 stands for bit 2, so the mask is 1 << 2. Only camera 1's entry of 9:16:30 carries
  // 0x04, so camera 0 loses its flag for hour 9.
  EXPECT_EQ(m.filter().mask(), 0x04);
  EXPECT_EQ(m.hourFlag(0, 9), 0);
  EXPECT_EQ(m.hourFlag(1, 9), 1);
  m.OnBack();
  EXPECT_EQ(m.panel(), 0);
  EXPECT_EQ(m.filter().mask(), 0x1F);
  EXPECT_FALSE(m.filter().pressed(2));
  EXPECT_FALSE(m.controls().enabled(kIdBack));
  m.OnBack();  // on the calendar: nothing more
  EXPECT_EQ(m.panel(), 0);
}

TEST_F(ModelTest, AnHourWithoutPicturesSaysSo) {
  Load();
  CSearchModel& m = Model();
  m.OnDayChosen(14, 0);
  m.OnRowDblClk(1);
  // The entry at 11:00 with second 61 sets the flag for its hour but cannot be played, so the
  // double click on column 12 finds nothing to show and the panel stays at 1.
  ASSERT_EQ(m.hourFlag(0, 11), 1);
  m.OnCameraHourDblClk(0, 12);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text, "Image Not Found.");
  EXPECT_EQ(view.messages[0].caption, "Mouse Click");
  EXPECT_EQ(view.messages[0].icon, MessageIcon::kExclamation);
  EXPECT_EQ(m.panel(), 1);
  EXPECT_FALSE(m.controls().visible(kIdPicture));
  EXPECT_FALSE(m.controls().enabled(kIdPlay));
}

TEST_F(ModelTest, AutomaticBackupRoadEndsWhenTheDialogIsDone) {
  Load(2);
  {
    // Box 4, at 8:00 on this day, is one hour too old to be taken, and box 3 is older still. The
    // file must exist before the timer ticks.
    SYSTEMTIME since = Entry(2024, 5, 12, 9, 0, 0, 0, 0).time;
    std::ofstream(root.Drive('C') / "OldBackupList.lst", std::ios::binary)
        .write(reinterpret_cast<const char*>(&since), sizeof since);
  }
  CSearchModel& m = Model();
  EXPECT_TRUE(m.OnTimer1());
  EXPECT_EQ(image->calls, "auto;show;nocancel;prepare;");
  EXPECT_EQ(image->taken, (std::vector<uint32_t>{0, 1}));  // newer than 12 May 9:00
  EXPECT_FALSE(m.timer1Running());
  EXPECT_TRUE(m.restartRecorder());
  EXPECT_FALSE(m.OnTimer1());  // the first tick only

  m.OnBackupDone();  // WM_USER+1
  EXPECT_TRUE(m.needsPolling());
  m.Poll();
  EXPECT_EQ(view.ended, 0);  // the copy still runs
  image->workerEnded = true;
  m.Poll();
  EXPECT_EQ(view.ended, 2);  // as by Cancel
  // This way out leaves the stored flag at 2, whereas OnOk writes 0.
  EXPECT_EQ(root.AutoExcute(), "2");
}

TEST_F(ModelTest, AutomaticBackupWithoutTheDialog) {
  Load(2);
  CSearchModel& m = Model(false);
  EXPECT_TRUE(m.OnTimer1());
  ASSERT_EQ(view.messages.size(), 1u);
  // The missing dialog is reported, yet the timer stops and the restart is still asked for, as on
  // the road with a dialog.
  EXPECT_EQ(view.messages[0].text, "Popup dialog initialization Failed.");
  EXPECT_FALSE(m.timer1Running());
  EXPECT_TRUE(m.restartRecorder());
  EXPECT_FALSE(m.backupAvailable());
  m.OnDayChosen(14, 0);
  // The day's list would normally enable this button; without a dialog it stays off.
  EXPECT_FALSE(m.controls().enabled(kIdImgBackup));
}

TEST_F(ModelTest, OkHandsOverOnlyWhenTheFlagIsSet) {
  // The flag travels through the settings file, so each round writes the files and builds setup
  // and model again.
  for (int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    Load(flag);
    CSearchModel& m = Model();
    EXPECT_TRUE(m.OnTimer1());
    // With 0 or 1 the timer keeps running after its tick; with 2 the automatic backup stops it.
    EXPECT_TRUE(m.timer1Running());
    m.OnOk();
    EXPECT_EQ(view.ended, 1);
    EXPECT_EQ(m.restartRecorder(), flag != 0);
    EXPECT_EQ(root.AutoExcute(), "0");
  }
  Load(1);
  CSearchModel& m = Model();
  // Cancel neither asks for a restart nor touches the stored flag, so the 1 written by Load is
  // still there.
  m.OnCancel();
  EXPECT_EQ(view.ended, 2);
  EXPECT_FALSE(m.restartRecorder());
  EXPECT_EQ(root.AutoExcute(), "1");
}

TEST_F(ModelTest, SelectionCheckOfTheBackupButtons) {
  Load();
  CSearchModel& m = Model();
  m.OnDayChosen(14, 0);
  m.OnAviBackup();  // nothing chosen
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages.back().text, "Choose one ImageBox.");
  // One number per result row; two marked rows are too many for the AVI backup, which takes
  // exactly one. The dialog must not have been called by then.
  m.SetResultSelection({1, 1});
  m.OnAviBackup();
  EXPECT_EQ(view.messages.back().text, "Choose one ImageBox only.");
  EXPECT_EQ(avi->calls, "");
  m.SetResultSelection({0, 1});
  m.OnAviBackup();
  EXPECT_EQ(avi->calls, "load;converter;size;show;");
  EXPECT_EQ(m.ActiveBackupDialog(), 0);
  EXPECT_FALSE(m.mainEnabled());
  // The marked row 1 becomes entry 1 of the shared selection. The braces make a plain copy, so
  // EXPECT_EQ binds no reference to the stored field.
  EXPECT_EQ(int{setup->selection()[1].selected}, 1);
  EXPECT_EQ(int{setup->selection()[0].selected}, 0);
  // The fake dialog never closes by itself, so the test enables the main windows by hand.
  m.EnableMainWindows(true);

  m.SetResultSelection({0, 0});
  m.OnImgBackup(false);
  EXPECT_EQ(view.messages.back().text, "Choose ImageBoxes.");
  image->calls.clear();
  m.OnImgBackup(true);  // all listed boxes
  EXPECT_EQ(image->calls, "move;prepare;show;");
  // The row marks are all zero here and are ignored. The order is that of the list: box 2 at 8:00
  // is position 1, and box 1 at 9:15 is position 0.
  EXPECT_EQ(image->taken, (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(m.BackUpAll(), 1);
}

TEST_F(ModelTest, ClosingTheRecorder) {
  Load();
  CSearchModel& m = Model();
  m.OnDayChosen(14, 0);
  m.OnImgBackup(true);
  std::vector<int> results;
  auto done = [&](bool gone) { results.push_back(gone ? 1 : 0); };

  // It ends after a few polls: the box being recorded leaves the list first.
  m.CloseRecorder(done);
  EXPECT_EQ(recorder.closes, 1);
  EXPECT_EQ(image->removed, (std::vector<std::string>{"D:\\Imagebox\\IMG00005|D:\\Imagebox\\00005"}));
  EXPECT_EQ(m.popupText(), "Closing main program.\n Please wait a minute.");
  // The clock stands still here, so the polling ends because Gone turns true and not because time
  // runs out.
  EXPECT_TRUE(m.needsPolling());
  while (m.needsPolling()) m.Poll();
  EXPECT_EQ(results, (std::vector<int>{1}));
  EXPECT_TRUE(m.restartRecorder());
  EXPECT_EQ(m.popupText(), "");

  // No recorder: done at once, nothing dropped or sent.
  recorder = FakeRecorder{};
  recorder.lookup = RecorderLookup::kNone;
  image->removed.clear();
  m.CloseRecorder(done);
  EXPECT_EQ(results.back(), 1);
  EXPECT_EQ(recorder.closes, 0);
  EXPECT_TRUE(image->removed.empty());

  // Not our recorder: never touched, no backup.
  recorder.lookup = RecorderLookup::kForeign;
  view.messages.clear();
  m.CloseRecorder(done);
  EXPECT_EQ(results.back(), 0);
  EXPECT_EQ(recorder.closes, 0);
  EXPECT_EQ(view.messages.size(), 1u);
}

TEST_F(ModelTest, ARecorderThatStaysIsGivenUpAfterSixtySeconds) {
  Load();
  CSearchModel& m = Model();
  recorder.obeys = false;
  std::vector<int> results;
  m.CloseRecorder([&](bool gone) { results.push_back(gone ? 1 : 0); });
  // The second caller reports 10 or 20, so the results show who was answered, with what and in
  // which order, while only one close request is sent.
  m.CloseRecorder([&](bool gone) { results.push_back(gone ? 10 : 20); });  // waits for the same end
  EXPECT_EQ(recorder.closes, 1);
  // One millisecond short of 60,000, so the wait must still be open; the next single millisecond
  // ends it.
  clock.Advance(59'999);
  m.Poll();
  EXPECT_TRUE(results.empty());
  clock.Advance(1);
  m.Poll();
  EXPECT_EQ(results, (std::vector<int>{0, 20}));
  EXPECT_FALSE(m.restartRecorder());
  ASSERT_FALSE(view.messages.empty());
  EXPECT_NE(view.messages.back().text.find("did not close"), std::string::npos);
  EXPECT_FALSE(m.needsPolling());
}

}  // namespace
}  // namespace dvr::search
