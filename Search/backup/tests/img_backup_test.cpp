// The image backup dialog's logic end to end over a machine root: manual and
// automatic roads to a hard disk, Cancel, failures that must not pass for a
// finished backup, MOVE, and a CD burnt on an image-file drive.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "backup_fixture.h"
#include "backup_folder.h"
#include "img_backup.h"
#include "old_backup_list.h"
#include "testing/tool_output.h"

namespace dvr::backup {
namespace {

namespace fs = std::filesystem;
using testing::BackupTest;
using testing::ReadBytes;
using testing::RecordOf;
using testing::Time;

// The dialog side: runs posted work on the test thread, records what shows.
class FakeView final : public ImgBackupView {
 public:
  void Post(std::function<void()> fn) override {
    // Runs on the worker's thread. The exchange empties gate before the wait, so only the first
    // report is held and later ones go straight to the queue.
    if (gate) {
      // Hold the worker at its first report until the test has cancelled.
      std::function<bool()> open = std::exchange(gate, nullptr);
      // Set before the wait, since the test thread looks for it to know that the worker is held
      // and can be cancelled.
      gateReached = true;
      // The wait ends after 30 seconds even if the gate never opens, so a broken cancel gives a
      // failed test and not a hang. It happens before mu_ is taken; holding the lock here would
      // block Pump on the test thread.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!open() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::lock_guard<std::mutex> g(mu_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  }
  void Refresh() override {
    if (!model) return;
    const auto& st = model->state();
    // Records a state only when its text or position differs from the last one recorded. Both
    // vectors grow together, so index i is one state in each; the empty check must come first,
    // because back() on an empty vector is undefined.
    if (texts.empty() || texts.back() != st.progressText || positions.back() != st.progressPos) {
      texts.push_back(st.progressText);
      positions.push_back(st.progressPos);
    }
  }
  bool Showed(const std::string& text, int pos) const {
    // Text and position must match at the same index. Finding each somewhere in its own vector
    // would accept a text shown with another state's position.
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i] == text && positions[i] == pos) return true;
    return false;
  }
  void Hide() override { hidden = true; }
  void Message(const std::string& text, const std::string& caption, MessageKind) override {
    messages.emplace_back(text, caption);
  }
  void Log(const std::string& text) override { logs.push_back(text); }

  // Runs posted work until `done` holds (false after 60 s).
  bool Pump(const std::function<bool()>& done) {
    // The condition is tested after each round of work, so a condition that is true from the start
    // still gets one round: up to 10 ms of waiting and then everything queued. The cancel tests
    // use this to flush late reports.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      std::deque<std::function<void()>> work;
      {
        std::unique_lock<std::mutex> g(mu_);
        // The short limit lets done be tested again when nothing is posted, as with gateReached,
        // which the worker sets before it queues anything.
        cv_.wait_for(g, std::chrono::milliseconds(10), [&] { return !queue_.empty(); });
        // The queue is emptied under the lock but run without it. The worker can go on posting
        // meanwhile, and work that itself calls Post does not lock mu_ a second time.
        work.swap(queue_);
      }
      for (auto& fn : work) fn();
      if (done()) return true;
    }
    return false;
  }

  // Not owned. Null until the model exists, and Refresh ignores calls until then.
  const CImgBackup* model = nullptr;
  std::function<bool()> gate;  // set: the worker's first report waits for it
  // Atomic because Post writes it on the worker's thread while the test thread reads it without
  // mu_.
  std::atomic<bool> gateReached{false};
  std::vector<std::string> texts;
  std::vector<int> positions;
  std::vector<std::pair<std::string, std::string>> messages;
  std::vector<std::string> logs;
  bool hidden = false;

 private:
  // Guards queue_ only. The recorded texts, messages and logs take no lock, so they must be
  // touched on the test thread alone.
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

class FakeHost final : public ImgBackupHost {
 public:
  int ViewState() const override { return 1; }
  int ActiveBackupDialog() const override { return 1; }
  // Gives the marked rows in the order they were selected. With clear set, a row loses its mark
  // but stays in rows, so the next backup finds nothing until a test selects again.
  std::vector<SelectedBox> TakeSelection(bool clear) override {
    std::vector<SelectedBox> out;
    for (auto& [box, flag] : rows)
      if (flag) {
        out.push_back(box);
        if (clear) flag = false;
      }
    return out;
  }
  const BackupInfo& Backup() const override { return backup; }
  void CloseRecorder(std::function<void(bool)> done) override {
    ++closes;
    // Answers yes before returning, so a backup that closes the recorder first goes on within the
    // same call.
    done(true);
  }
  void EnableMainWindows(bool on) override { enabled = on; }
  void OnPlayPause() override { ++playPause; }
  void ReloadImageBoxes() override { ++reloads; }
  void ResetBackupDialogs() override { ++resets; }
  void RefreshAfterBackup() override { ++refreshes; }
  bool LoadSetup() override {
    ++loads;
    return true;
  }
  void OnBackupDone() override { ++done; }

  void Select(char drive, uint32_t box, SYSTEMTIME last = {}) {
    // The row's index is the number of rows before it is added, and the final 1 marks it as
    // selected. Without a time the box gets an all-zero SYSTEMTIME.
    rows.push_back({{static_cast<uint32_t>(rows.size()), MakeBoxListEntry(drive, box), last}, 1});
  }

  std::vector<std::pair<SelectedBox, int>> rows;
  BackupInfo backup{};
  int closes = 0, playPause = 0, reloads = 0, resets = 0, refreshes = 0, loads = 0, done = 0;
  bool enabled = false;
};

// Answers a fixed drive table, whatever the disks really hold.
class TablePlatform final : public DrivePlatform {
 public:
  std::vector<char> Letters() const override { return letters; }
  // With cd left at 0 no letter matches, so every drive is a fixed disk. CdBackupTest sets it to
  // turn one letter into a CD drive.
  Type TypeOf(char l) const override { return l == cd ? Type::CdRom : Type::Fixed; }
  std::optional<Space> SpaceOf(char l) const override {
    if (l == cd) return std::nullopt;
    // Shifting by 20 turns megabytes into bytes, and by 21 gives twice that as the total: 200 MB
    // free becomes 209,715,200 bytes of 419,430,400.
    return Space{freeMB << 20, freeMB << 21};
  }
  std::optional<std::string> CdTarget(char l) const override {
    if (l != cd) return std::nullopt;
    return target;
  }
  std::vector<char> letters{'C', 'D', 'E', 'F'};
  char cd = 0;
  std::string target;
  uint64_t freeMB = 100'000;
};

class ImgBackupTest : public BackupTest {
 protected:
  // The sources lie on D and E, and F gets only an empty folder to serve as the target. Box 100010
  // on D is not among SelectThree's boxes, so a copy that takes too much shows up in the sums.
  ImgBackupTest() {
    MakeBox('D', 12, 50'000, 2);
    MakeBox('D', 10001, 3000, 0);
    MakeBox('D', 100010, 3000, 1);
    MakeBox('E', 3, 20'000, 1);
    fs::create_directories(Drive('F'));
  }
  // Called by the test and not by the constructor, so that a test can first change the platform,
  // engine, host or files the dialog starts from.
  void Make() {
    ctx_ = std::make_unique<BackupContext>(paths_, SettingsFile(), clock_, platform_, engine_);
    model_ = std::make_unique<CImgBackup>(*ctx_, host_, view_);
    view_.model = model_.get();
    model_->OnInitDialog();
  }
  void SelectThree() {
    host_.Select('D', 12, Time(2024, 1, 2, 3, 4, 5, 6));
    // The newest time is neither first nor last in the selection and leads box 12 by one
    // millisecond, so taking an end of the list or comparing whole seconds gives the wrong answer.
    host_.Select('D', 10001, Time(2024, 1, 2, 3, 4, 5, 7));  // newest, by its milliseconds
    host_.Select('E', 3, Time(2024, 1, 1, 23, 59, 59, 999));
  }
  std::vector<fs::path> BackFolders(char target) const {
    std::vector<fs::path> out;
    // With an error code, a missing Back folder yields an empty list instead of an exception,
    // which is how tests check that nothing was written.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Drive(target) / "Back", ec)) out.push_back(e.path());
    // Directory order is unspecified. ExpectCopied relies on the sorting to find the D_ folder
    // before the E_ folder.
    std::sort(out.begin(), out.end());
    return out;
  }
  void ExpectCopied(char target) {
    auto folders = BackFolders(target);
    // One folder for each source drive, not for each box. The size is asserted because the lines
    // below index both entries; on failure only this helper returns, and the calling test goes on.
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_TRUE(folders[0].filename().string().starts_with("D_"));
    EXPECT_TRUE(folders[1].filename().string().starts_with("E_"));
    EXPECT_EQ(Sums(folders[0]), SourceSums('D', {12, 10001}));
    EXPECT_EQ(Sums(folders[1]), SourceSums('E', {3}));
  }

  VirtualClock clock_{1'704'164'645'000};
  TablePlatform platform_;
  CdEngineFactory engine_ = MachineCdEngine;
  FakeHost host_;
  FakeView view_;
  // Declared before model_, so it is destroyed after the model that was built on it.
  std::unique_ptr<BackupContext> ctx_;
  std::unique_ptr<CImgBackup> model_;
};

TEST_F(ImgBackupTest, ManualBackupToAHardDisk) {
  Make();
  EXPECT_EQ(model_->state().driveLines, (std::vector<std::string>{"C:\\ HDD", "D:\\ HDD", "E:\\ HDD", "F:\\ HDD"}));
  EXPECT_EQ(model_->state().sizeText, " 0 MB");
  SelectThree();
  model_->PrepareBackup();
  EXPECT_EQ(model_->state().sizeText, " 294 MB");
  EXPECT_FALSE(model_->state().sizeEnabled);
  // Index 3 is F, the fourth line in driveLines.
  model_->OnDriveChange(3);
  EXPECT_EQ(model_->state().freeText, " 100000 MB free");
  model_->OnBackup();
  EXPECT_EQ(host_.closes, 1);
  EXPECT_TRUE(model_->state().cancelEnabled);
  EXPECT_FALSE(model_->state().backupEnabled);
  // The worker's reports reach the state only through posted work, so the test must pump before
  // the state can show completion.
  ASSERT_TRUE(view_.Pump([&] { return model_->state().progressText == kBackupCompletion; }));
  ExpectCopied('F');
  EXPECT_FALSE(fs::exists(Drive('C') / kOldBackupListName)) << "only the automatic road keeps it";
  EXPECT_TRUE(model_->state().backupEnabled);
  EXPECT_FALSE(model_->state().cancelEnabled);
  // OnBackupDone belongs to the automatic road; a manual run must leave it uncalled.
  EXPECT_EQ(host_.done, 0);
  EXPECT_EQ(model_->WaitWorkerEnd(), 1);
  EXPECT_TRUE(view_.hidden);
  EXPECT_EQ(host_.playPause, 1);
  EXPECT_EQ(view_.texts.front(), "0%");
  EXPECT_TRUE(std::find(view_.texts.begin(), view_.texts.end(), "It's backing up imagebox files 0%") !=
              view_.texts.end());
}

TEST_F(ImgBackupTest, CapacityIsCheckedExceptOnTheFirstRow) {
  // The three selected boxes need 294 MB, as the manual test shows, so 200 MB is too little. The
  // refusal must come before the recorder is closed and before a worker starts.
  platform_.freeMB = 200;
  Make();
  SelectThree();
  model_->PrepareBackup();
  model_->OnDriveChange(3);
  model_->OnBackup();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].first, kNeedsCapacity);
  EXPECT_EQ(host_.closes, 0);
  EXPECT_FALSE(model_->workerRunning());
}

TEST_F(ImgBackupTest, CancelMidCopyLeavesNoFolder) {
  Make();
  SelectThree();
  model_->PrepareBackup();
  model_->OnDriveChange(3);
  // Holds the worker at its first report until the model no longer counts it as running, so the
  // cancel is certain to meet a live run. It must be set before OnBackup starts the worker.
  view_.gate = [&] { return !model_->workerRunning(); };
  model_->OnBackup();
  ASSERT_TRUE(view_.Pump([&] { return view_.gateReached.load(); }));
  model_->OnCancelBackup();
  // Checked before anything more is pumped, so the folder must already be gone when OnCancelBackup
  // returns.
  EXPECT_TRUE(BackFolders('F').empty());
  EXPECT_EQ(model_->state().progressText, "0%");
  // The held report is queued once the gate opens. This single round delivers it, and the state
  // must stay at 0% even though a report of the cancelled run arrives late.
  view_.Pump([] { return true; });
  EXPECT_NE(model_->state().progressText, kBackupCompletion);
  EXPECT_EQ(model_->state().progressText, "0%");
  EXPECT_TRUE(model_->state().backupEnabled);
}

TEST_F(ImgBackupTest, TheAutomaticRoadKeepsTheNewestTime) {
  // Four bytes are the three characters and the terminating zero. The name goes in before Make and
  // has to match a drive in the table for MarkAutoClose to answer 1.
  std::memcpy(host_.backup.drives[3], "F:\\", 4);
  Make();
  SelectThree();
  ASSERT_EQ(model_->MarkAutoClose(), 1);
  // On the automatic road this call also starts the run, so there is no OnDriveChange or OnBackup.
  model_->PrepareBackup();
  ASSERT_TRUE(view_.Pump([&] { return host_.done == 1; }));
  EXPECT_EQ(host_.closes, 0) << "the recorder has ended itself";
  ExpectCopied('F');
  std::vector<uint8_t> list = ReadBytes(Drive('C') / kOldBackupListName);
  // Sixteen bytes hold exactly one SYSTEMTIME: the file keeps the newest time alone, not one for
  // each box.
  ASSERT_EQ(list.size(), 16u);
  SYSTEMTIME t;
  std::memcpy(&t, list.data(), 16);
  EXPECT_EQ(CompareSystemTime(t, Time(2024, 1, 2, 3, 4, 5, 7)), 0);

  // Nothing newer the next time: said, hidden, ended.
  host_.rows.clear();
  view_.hidden = false;
  ASSERT_EQ(model_->MarkAutoClose(), 1);
  model_->PrepareBackup();
  EXPECT_EQ(model_->state().progressText, kAlreadyBackedUp);
  EXPECT_TRUE(view_.hidden);
  EXPECT_EQ(host_.done, 2);
  EXPECT_FALSE(model_->autoMode());
  EXPECT_EQ(BackFolders('F').size(), 2u);
}

TEST_F(ImgBackupTest, TheAutomaticRoadWithoutItsDriveEndsAsWell) {
  // Two ways of having no drive: an entry left empty, and a letter the platform does not list.
  for (const char* named : {"", "Q:\\"}) {
    // Sets the counters back to zero, so that done == 1 below speaks of this round alone.
    host_ = FakeHost{};
    view_.hidden = false;
    std::memcpy(host_.backup.drives[0], named, std::strlen(named) + 1);  // an empty entry never matches
    Make();
    SelectThree();
    EXPECT_EQ(model_->MarkAutoClose(), 0) << named;
    model_->PrepareBackup();
    EXPECT_EQ(host_.done, 1) << named;
    EXPECT_TRUE(view_.hidden);
    EXPECT_EQ(model_->state().progressText, kNoAutoDrive);
    EXPECT_EQ(view_.logs.back(), kNoAutoDrive);
    EXPECT_FALSE(model_->workerRunning());
    for (char d : {'C', 'D', 'E', 'F'}) EXPECT_TRUE(BackFolders(d).empty());
  }
}

// Mounts a small tmpfs over a drive folder; only root can.
class SmallDisk {
 public:
  // The mount covers the folder, so writes to the drive land in the small file system and meet its
  // limit. The options string sets the size.
  SmallDisk(const fs::path& at, const char* options) : at_(at) {
    ok_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallDisk() {
    // Unmounts only what this object mounted. MNT_DETACH takes the mount out of the tree even
    // while something still uses it, so the folder below is reachable again at once.
    if (ok_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }

 private:
  fs::path at_;
  bool ok_;
};

TEST_F(ImgBackupTest, AFailedRunIsShownAndNeitherKeepsNorMoves) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs target needs root";
  struct Case {
    const char* name;
    const char* mount;  // tmpfs options over F:, or none
    bool readOnly;
    bool dropSource;    // a source file goes away after the listing
    const char* failure;
  } cases[] = {
      {"full disk", "size=256k", false, false, "No space left on device"},
      {"read-only target", "size=1m", true, false, "Read-only file system"},
      {"unreadable source", nullptr, false, true, "Cannot open D:\\Imagebox\\IMG10001.DIM"},
  };
  // Nothing puts a removed source file back between rounds, so the case that drops one stands
  // last; the first two need all the sources.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one round, so its destructor unmounts before the next case mounts its own. emplace
    // builds it in place, which matters because a copy would unmount a second time.
    std::optional<SmallDisk> disk;
    if (c.mount) {
      disk.emplace(Drive('F'), c.mount);
      ASSERT_TRUE(disk->ok());
      if (c.readOnly) {
        ASSERT_EQ(::mount(nullptr, Drive('F').c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
      }
    }
    // The ring names the selected boxes, so a MOVE made in spite of the failure would have entries
    // to change in the two files compared below.
    WriteRing({MakeBoxListEntry('D', 12), MakeBoxListEntry('D', 10001), MakeBoxListEntry('E', 3),
               MakeBoxListEntry('D', 100010)},
              {RecordOf(5), RecordOf(5), RecordOf(5), RecordOf(0)}, 0, 3);
    // Sums and bytes are taken before the run, to be compared with what the failure leaves behind.
    const std::string sources = Sums(Drive('D') / "Imagebox") + Sums(Drive('E') / "Imagebox");
    const auto total = ReadBytes(Drive('C') / "total.inx");
    const auto list = ReadBytes(Drive('C') / "Imagebox.inx");
    host_ = FakeHost{};
    view_.messages.clear();
    std::memcpy(host_.backup.drives[3], "F:\\", 4);
    Make();
    SelectThree();
    model_->OnMoveClicked(true);
    ASSERT_EQ(model_->MarkAutoClose(), 1);
    if (c.dropSource) {
      // Listed, then gone before the copy reaches it.
      view_.gate = [&] {
        // Runs on the worker's thread at its first report, and answers true so that the worker
        // goes on at once.
        fs::remove(Drive('D') / "Imagebox/IMG10001.DIM");
        return true;
      };
    }
    model_->PrepareBackup();
    ASSERT_TRUE(view_.Pump([&] { return host_.done == 1; })) << "the automatic road still ends";
    const std::string shown = model_->state().progressText;
    EXPECT_TRUE(shown.starts_with("Backup failed: ")) << shown;
    EXPECT_NE(shown.find(c.failure), std::string::npos) << shown;
    // Looks through every recorded text and not only the last, so a completion shown briefly
    // before the failure would be caught.
    EXPECT_EQ(std::find(view_.texts.begin(), view_.texts.end(), kBackupCompletion), view_.texts.end());
    EXPECT_TRUE(view_.messages.empty()) << "the unattended road shows no box";
    EXPECT_EQ(view_.logs.back(), shown);
    EXPECT_FALSE(fs::exists(Drive('C') / kOldBackupListName));
    EXPECT_EQ(ReadBytes(Drive('C') / "total.inx"), total) << "no MOVE";
    EXPECT_EQ(ReadBytes(Drive('C') / "Imagebox.inx"), list);
    // A MOVE that takes place calls LoadSetup once, as the test of a successful one shows, so zero
    // is a further sign that none was tried.
    EXPECT_EQ(host_.loads, 0);
    // The dropped file changes the sums by itself, so they can be compared only where the test
    // removed nothing.
    if (!c.dropSource) {
      EXPECT_EQ(Sums(Drive('D') / "Imagebox") + Sums(Drive('E') / "Imagebox"), sources)
          << "every box keeps its recordings";
    }
    // The model goes while the small disk is still mounted and before the next Make replaces the
    // context it was built on.
    model_.reset();
  }
}

TEST_F(ImgBackupTest, AFailedManualRunShowsItsMessage) {
  Make();
  SelectThree();
  model_->PrepareBackup();
  model_->OnDriveChange(3);
  // Removed after PrepareBackup has accepted the selection, so the failure arises in the run
  // itself.
  fs::remove(Drive('E') / "Imagebox/IMG00003.BOX");
  model_->OnBackup();
  ASSERT_TRUE(view_.Pump([&] { return model_->state().progressText.starts_with("Backup failed"); }));
  // Unlike the automatic road, a manual run shows a box, and exactly one, with the same text as
  // the progress line.
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].first, model_->state().progressText);
  EXPECT_EQ(view_.messages[0].second, "FAILURE");
  EXPECT_TRUE(model_->state().backupEnabled);
}

TEST_F(ImgBackupTest, MoveAfterABackupThatSucceeded) {
  // Box 12 stands at position 0 and box 100010 at position 3. Moving 12 to the front changes
  // nothing, then 100010 goes before it, so the box selected last ends up first.
  WriteRing({MakeBoxListEntry('D', 12), MakeBoxListEntry('D', 10001), MakeBoxListEntry('E', 3),
             MakeBoxListEntry('D', 100010), MakeBoxListEntry('D', 5)},
            {RecordOf(5), RecordOf(5), RecordOf(5), RecordOf(5), RecordOf(0)}, 0, 4);
  Make();
  host_.Select('D', 12);
  host_.Select('D', 100010);
  model_->PrepareBackup();
  model_->OnDriveChange(3);
  model_->OnMoveClicked(true);
  model_->OnBackup();
  // Waits for RefreshAfterBackup and not for the completion text, because the checks below need
  // the MOVE to be over as well.
  ASSERT_TRUE(view_.Pump([&] { return host_.refreshes == 1; }));
  EXPECT_EQ(host_.loads, 1);
  EXPECT_EQ(host_.reloads, 1);
  EXPECT_EQ(host_.resets, 1);
  EXPECT_TRUE(view_.messages.empty());
  std::vector<uint8_t> entries = ReadBytes(Drive('C') / "Imagebox.inx");
  BoxListEntry e[5];
  std::memcpy(e, entries.data(), sizeof e);
  // C = 4 is the last position: each moved box goes to the front.
  EXPECT_EQ(e[0], MakeBoxListEntry('D', 100010));
  EXPECT_EQ(e[1], MakeBoxListEntry('D', 12));
  EXPECT_EQ(e[4], MakeBoxListEntry('D', 5));
  EXPECT_TRUE(fs::exists(Drive('D') / "Imagebox/IMG00012.BOX")) << "a box's own files stay";
}

class CdBackupTest : public ImgBackupTest {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body, so no CD test runs without the tool that reads the
    // image back.
    if (!dvr::testing::HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    image_ = root_.path() / "disc.iso";
    // F is absent here, which makes G the fourth letter, so OnDriveChange(3) picks the CD drive.
    platform_.letters = {'C', 'D', 'E', 'G'};
    platform_.cd = 'G';
    platform_.target = "stdio:" + image_.string();
    // Reads the target when the engine is made, not now. A test may still change platform_.target
    // before Make, and platform and engine then name the same target, which the pairing of drives
    // needs.
    engine_ = [this](std::string* why) { return LoadLibburnEngine({platform_.target}, why); };
  }
  fs::path image_;
};

TEST_F(CdBackupTest, BurnsTheBoxesOnAnImageFileDrive) {
  Make();
  ASSERT_EQ(model_->state().driveLines.back(), "G:\\ CD-RW");
  host_.Select('D', 12);
  model_->PrepareBackup();
  model_->OnDriveChange(3);
  // SpaceOf has no answer for the CD letter, so the text comes without a number.
  EXPECT_EQ(model_->state().freeText, " MB free");
  model_->OnBackup();
  ASSERT_TRUE(view_.Pump([&] { return model_->state().progressText == kBackupCompletion; }))
      << model_->state().progressText;
  ASSERT_FALSE(view_.messages.empty());
  EXPECT_EQ(view_.messages.back(), std::make_pair(std::string("BurnCD : burn successful"), std::string("SUCCESS")));
  EXPECT_TRUE(view_.Showed("Writing on CD 0%", 0));
  EXPECT_TRUE(view_.Showed("Writing on CD was completed  0%", 100));
  // The prefix has two spaces and is 15 characters long, so the number starts at index 15.
  // "Writing on CD  37%" gives 37, since stoi stops at the percent sign, and must have been shown
  // at position 37. The texts for the start and the end do not match this prefix.
  for (const std::string& t : view_.texts)
    if (t.starts_with("Writing on CD  ")) {
      EXPECT_TRUE(view_.Showed(t, std::stoi(t.substr(15)))) << t;
    }
  EXPECT_FALSE(fs::exists(Drive('G'))) << "a CD target makes no folder on disk";

  // The name is worked out again from the clock the backup used, so it has to be taken before that
  // clock is advanced.
  const std::string folder = "/back/" + BackupFolderName('D', clock_.LocalTime());
  std::string listing =
      dvr::testing::ToolOutput("xorriso -indev '" + image_.string() + "' -find / 2>/dev/null");
  // The quotes around each path, as xorriso prints them, make the match cover the whole path and
  // not just its beginning.
  for (const char* f : {"/00012/A0001200000.INX", "/00012/A0001200000.BOX", "/00012/A0001201000.INX",
                        "/IMG00012.BOX", "/IMG00012.DIM", "/IMG00012.IDX"})
    EXPECT_NE(listing.find("'" + folder + f + "'"), std::string::npos) << f << "\n" << listing;
  std::string pvd = dvr::testing::ToolOutput("xorriso -indev '" + image_.string() + "' -pvd_info 2>/dev/null");
  EXPECT_NE(pvd.find("Volume Id    : " + VolumeName(clock_.LocalTime())), std::string::npos) << pvd;
  fs::path out = root_.path() / "out";
  // Starts at a failing value, so the assertion holds only if the call really stores a zero exit
  // status.
  int status = -1;
  dvr::testing::ToolOutput("xorriso -osirrox on -indev '" + image_.string() + "' -extract / '" + out.string() +
                               "' >/dev/null 2>&1",
                           &status);
  ASSERT_EQ(status, 0);
  // Compares the contents extracted from the image with the source box; the listing above shows
  // only that the names are there.
  EXPECT_EQ(Sums(out / ("back/" + BackupFolderName('D', clock_.LocalTime()))), SourceSums('D', {12}));
}

// Two backups to one disc, a minute apart: the second is a new session that
// keeps the first. xorriso lists both folders on the disc, and every file of
// each is byte-equal to its box's file.
TEST_F(CdBackupTest, TwoBackupsOnOneDiscKeepBoth) {
  Make();
  const std::pair<char, uint32_t> boxes[] = {{'D', 12}, {'E', 3}};
  std::vector<std::string> folders;
  for (const auto& [drive, box] : boxes) {
    // Drops the first round's row, so the second backup holds the new box alone.
    host_.rows.clear();
    host_.Select(drive, box);
    model_->PrepareBackup();
    model_->OnDriveChange(3);
    // After the first round the progress text may still read as completed. Asking for a new
    // message as well keeps Pump from returning on that old state.
    const size_t before = view_.messages.size();
    model_->OnBackup();
    ASSERT_TRUE(view_.Pump([&] {
      return view_.messages.size() > before && model_->state().progressText == kBackupCompletion;
    })) << model_->state().progressText;
    EXPECT_EQ(view_.messages.back(), std::make_pair(std::string("BurnCD : burn successful"), std::string("SUCCESS")));
    // Taken before the clock moves on; a minute later the same call would name another folder.
    folders.push_back(BackupFolderName(drive, clock_.LocalTime()));
    clock_.Advance(60'000);
  }
  // With equal names the checks below could find one folder twice and pass without a second backup
  // on the disc.
  ASSERT_NE(folders[0], folders[1]);
  const std::string listing =
      dvr::testing::ToolOutput("xorriso -indev '" + image_.string() + "' -ls /back 2>/dev/null");
  for (const std::string& f : folders) EXPECT_NE(listing.find("'" + f + "'"), std::string::npos) << f << "\n" << listing;
  const fs::path out = root_.path() / "out";
  int status = -1;
  dvr::testing::ToolOutput("xorriso -osirrox on -indev '" + image_.string() + "' -extract / '" + out.string() +
                               "' >/dev/null 2>&1",
                           &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Sums(out / "back" / folders[0]), SourceSums('D', {12}));
  EXPECT_EQ(Sums(out / "back" / folders[1]), SourceSums('E', {3}));
}

// A clock whose first reading of the wall time waits for a condition.
class GateClock final : public Clock {
 public:
  explicit GateClock(Clock& base) : base_(base) {}
  int64_t NowMs() const override { return base_.NowMs(); }
  SYSTEMTIME LocalTime() const override {
    // Emptied before the wait, so only one reading is held. gate and reached are mutable because
    // LocalTime is const.
    if (auto open = std::exchange(gate, nullptr)) {
      reached = true;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!open() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return base_.LocalTime();
  }
  void SleepMs(int64_t ms) override { base_.SleepMs(ms); }
  void SleepUntilMs(int64_t d) override { base_.SleepUntilMs(d); }
  bool WaitUntil(std::unique_lock<std::mutex>& l, std::condition_variable& cv, int64_t d,
                 const std::function<bool()>& p) override {
    return base_.WaitUntil(l, cv, d, p);
  }
  mutable std::function<bool()> gate;
  mutable std::atomic<bool> reached{false};

 private:
  Clock& base_;
};

TEST_F(CdBackupTest, ACancelWhileListingBurnsNothing) {
  GateClock gated(clock_);
  // Put together by hand because Make would pass clock_ itself, and the worker must read the gated
  // clock.
  ctx_ = std::make_unique<BackupContext>(paths_, SettingsFile(), gated, platform_, engine_);
  model_ = std::make_unique<CImgBackup>(*ctx_, host_, view_);
  view_.model = model_.get();
  model_->OnInitDialog();
  host_.Select('D', 12);
  model_->PrepareBackup();
  model_->OnDriveChange(3);
  // Set as late as possible. A reading of the time by the calls above would use up the gate on the
  // test thread and wait there for the full 30 seconds.
  gated.gate = [&] { return !model_->workerRunning(); };
  model_->OnBackup();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Plain polling is enough, since the worker stops inside a clock reading and the test needs none
  // of its posted work yet.
  while (!gated.reached && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(gated.reached);
  model_->OnCancelBackup();
  // Delivers whatever the cancelled run still posted, so the checks below also cover late reports
  // and messages.
  view_.Pump([] { return true; });
  EXPECT_FALSE(fs::exists(image_)) << "no image written";
  EXPECT_EQ(model_->state().progressText, "0%");
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(CdBackupTest, NoMediumFailsTheRun) {
  // The folder "gone" is never created, so the image path cannot be opened there. It is set before
  // Make, so that platform and engine both get it.
  platform_.target = "stdio:" + (root_.path() / "gone" / "disc.iso").string();
  Make();
  host_.Select('D', 12);
  model_->PrepareBackup();
  model_->OnDriveChange(3);
  model_->OnBackup();
  ASSERT_TRUE(view_.Pump([&] { return model_->state().progressText.starts_with("Backup failed"); }));
  EXPECT_EQ(model_->state().progressText, "Backup failed: Insert CD");
  ASSERT_EQ(view_.messages.size(), 1u) << "the writer's own box, not a second one";
  EXPECT_EQ(view_.messages[0], std::make_pair(std::string("Insert CD"), std::string("FAILURE")));
}

}  // namespace
}  // namespace dvr::backup
