// The export dialog's logic over a machine root: sizes and controls, an
// export to a hard disk with sound and stamped pictures through the
// player's codec pool, Cancel and CLOSE while it runs, and a CD export.
#include "avi_backup.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "avi_fixture.h"
#include "cdburn/cd_engine.h"
#include "codec_pool.h"
#include "store/store_paths.h"
#include "testing/tool_output.h"

namespace dvr::avi {
namespace {

namespace fs = std::filesystem;
using backup::DrivePlatform;
using testing::Time;

// Stands in for the main program. It offers one selected box, number 12 on D, which is the one
// SetUp writes, and counts the calls that the tests check.
class Host final : public AviBackupHost {
 public:
  std::vector<backup::SelectedBox> TakeSelection() override { return {{0, MakeBoxListEntry('D', 12), {}}}; }
  void CloseRecorder(std::function<void(bool)> done) override {
    ++closes;
    // Answers at once, on the caller's stack, so the export is already under way when OnBackup
    // returns.
    done(true);
  }
  void EnableMainWindows(bool on) override { enabled = on; }
  void OnPlayPause() override { ++playPause; }
  search::CCodecPool* Codecs() override { return &pool; }
  search::CCodecPool pool{16};
  int closes = 0, playPause = 0;
  // Starts false, so finding it true proves that EnableMainWindows(true) was called.
  bool enabled = false;
};

// Reports are queued and run by Pump on the test's thread. With `hold`
// set, a report from the worker waits until the conversion is told to stop.
class View final : public backup::ImgBackupView {
 public:
  void Post(std::function<void()> fn) override {
    std::unique_lock lock(mu_);
    if (std::this_thread::get_id() != owner_)
      while (hold && logic && logic->converting()) cv_.wait_for(lock, std::chrono::milliseconds(10));
    queue_.push_back(std::move(fn));
  }
  void Refresh() override {}
  void Hide() override { hidden = true; }
  void Message(const std::string& text, const std::string&, backup::MessageKind) override {
    messages.push_back(text);
  }
  void Log(const std::string&) override {}
  template <typename Pred>
  bool Pump(Pred pred, int ms = 120000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before each report, so pumping stops at the first one that fulfils
    // it and later ones stay queued. The time limit is looked at only when the queue is empty.
    while (!pred()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        if (queue_.empty()) {
          lock.unlock();
          if (std::chrono::steady_clock::now() > end) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      // Run without the mutex, because a report may call Post, which locks it again.
      fn();
    }
    return true;
  }
  // Runs what is queued now.
  void Drain() {
    // Ends only on an empty queue, so reports posted by the ones being run are run too. Unlike
    // Pump it doesn't wait for more.
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

  std::atomic<bool> hold{false};
  CAviBackup* logic = nullptr;
  std::vector<std::string> messages;
  bool hidden = false;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  // The thread that builds the View, which is the test's own, counts as the owner.
  std::thread::id owner_ = std::this_thread::get_id();
};

// Describes three fixed drives and a CD drive. Tests pick a drive by its place in Letters(): 2 is
// E and 3 is G.
class Platform final : public DrivePlatform {
 public:
  std::vector<char> Letters() const override { return {'C', 'D', 'E', 'G'}; }
  Type TypeOf(char l) const override { return l == 'G' ? Type::CdRom : Type::Fixed; }
  std::optional<Space> SpaceOf(char l) const override {
    if (l == 'G') return std::nullopt;
    return Space{100'000ull << 20, 200'000ull << 20};
  }
  std::optional<std::string> CdTarget(char l) const override {
    if (l != 'G') return std::nullopt;
    return target;
  }
  std::string target;
};

class AviBackupTest : public testing::AviTest {
 protected:
  void SetUp() override {
    testing::AviTest::SetUp();
    // A skip in the base SetUp only returns from that function, so this one has to stop by itself.
    if (IsSkipped()) return;
    for (char d : {'C', 'D', 'E'}) fs::create_directories(dir_ / "drives" / std::string(1, d));
    box_ = std::make_unique<testing::BoxWriter>(dir_ / "drives" / "D" / "Imagebox", 12);
    const auto frames = testing::EncodeFrames(0, 352, 240, 12);
    ASSERT_EQ(frames.size(), 12u);
    // One picture a second from 10:15:00 to 10:15:11 for each of two channels, which share the
    // same twelve encoded frames.
    for (int s = 0; s < 12; ++s)
      for (int ch = 0; ch < 2; ++ch) box_->Add(Time(10, 15, s), ch, 0, 352, 240, 1, frames[size_t(s)]);
    box_->Write();
    // Only channel 0 gets sound, so the export must give a sound stream to the 01CH file and none
    // to 02CH.
    box_->WriteAudio(0, 0, 0, Time(10, 15, 0), 12, 8000, &sound_);
    // The stdio: prefix makes libburn write to an ordinary file in place of a burner.
    platform_.target = "stdio:" + (dir_ / "disc.iso").string();
    paths_ = std::make_unique<DirectoryStorePaths>(dir_);
  }
  void Make() {
    const std::string target = platform_.target;
    ctx_ = std::make_unique<backup::BackupContext>(
        *paths_, dir_ / "settings.ini", RealClock(), platform_,
        [target](std::string* why) { return LoadLibburnEngine({target}, why); });
    backup::CDriveList(ctx_->driveTable, platform_, ctx_->engine).Build();
    ctx_->writer.Init(nullptr);
    logic_ = std::make_unique<CAviBackup>(*ctx_, host_, view_, 0);
    // Set before any export starts: Post holds the worker back only if it can ask logic whether a
    // conversion runs.
    view_.logic = logic_.get();
    logic_->OnInitDialog();
    logic_->LoadSelection();
    logic_->CreateConverter();
    logic_->UpdateSizeText();
  }
  std::vector<fs::path> Back(char drive) {
    std::vector<fs::path> out;
    // With an error code a missing Back folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "drives" / std::string(1, drive) / "Back", ec))
      out.push_back(e.path());
    return out;
  }
  bool Completed() { return logic_->state().progressText == backup::kBackupCompletion; }

  // Members are destroyed in reverse order, so logic_ goes first among those it refers to, while
  // the context, view, host and paths still exist.
  std::unique_ptr<DirectoryStorePaths> paths_;
  Platform platform_;
  Host host_;
  View view_;
  std::unique_ptr<backup::BackupContext> ctx_;
  std::unique_ptr<CAviBackup> logic_;
  std::unique_ptr<testing::BoxWriter> box_;
  testing::Bytes sound_;
};

TEST_F(AviBackupTest, SizesFollowTheChannelMode) {
  Make();
  const AviBackupState& s = logic_->state();
  EXPECT_EQ(s.driveLines, (std::vector<std::string>{"C:\\ HDD", "D:\\ HDD", "E:\\ HDD", "G:\\ CD-RW"}));
  EXPECT_EQ(s.split, 1) << "One File";
  // 1CH: the frames of channel 1 and its sound file, in whole megabytes.
  EXPECT_EQ(s.sizeText, "0 MB");
  EXPECT_FALSE(s.sizeEnabled);
  EXPECT_TRUE(s.channelEnabled);
  // 16CH: the box's estimate (0x6200000) and its audio files.
  logic_->OnChannelModeChange(1);
  // 0x6200000 bytes are 98 x 1,048,576; the sound adds no whole megabyte. The leading space
  // belongs to the expected text.
  EXPECT_EQ(s.sizeText, " 98 MB");
  EXPECT_FALSE(s.channelEnabled);
  logic_->OnChannelModeChange(0);
  EXPECT_TRUE(s.channelEnabled);
}

TEST_F(AviBackupTest, ExportsToAHardDiskWithSoundThroughThePlayersCodecs) {
  Make();
  logic_->OnDriveChange(2);
  logic_->OnChannelModeChange(1);
  logic_->OnTimeStampClicked(true);
  logic_->OnBackup();
  EXPECT_EQ(host_.closes, 1);
  EXPECT_TRUE(logic_->state().cancelEnabled);
  EXPECT_FALSE(logic_->state().backupEnabled);
  ASSERT_TRUE(view_.Pump([&] { return Completed(); })) << logic_->state().progressText;
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(view_.messages.empty()) << view_.messages.front();
  EXPECT_TRUE(logic_->state().backupEnabled);
  const auto folders = Back('E');
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(folders[0].filename().string().starts_with("D_"));
  for (const char* name : {"IMG00012_MJPG_01CH_000.AVI", "IMG00012_MJPG_02CH_000.AVI"}) {
    const auto p = testing::ProbeAvi(folders[0] / name);
    EXPECT_EQ(p.packets, 12) << name;
    EXPECT_EQ(p.decodeErrors, "") << name;
    EXPECT_EQ(p.hasAudio, std::string(name).find("_01CH_") != std::string::npos) << name;
  }
  std::string format;
  // Byte for byte what WriteAudio produced, so the test also fails if silence is put in or a block
  // is lost.
  EXPECT_EQ(testing::ExtractSound(folders[0] / "IMG00012_MJPG_01CH_000.AVI", dir_, &format), sound_);
  EXPECT_EQ(format, "8000 1 8");
  // The stamped pictures went through the pool's slots.
  auto slot = host_.pool.Slot(1);
  EXPECT_EQ(slot->width(), 352);
  EXPECT_EQ(slot->kind(), 0u);
  EXPECT_TRUE(slot->ready());
}

TEST_F(AviBackupTest, CancelRemovesTheFolderAndCloseKeepsIt) {
  Make();
  logic_->OnDriveChange(2);
  // Without the hold a short export could finish before OnCancelConvert, and the checks on a
  // running conversion would depend on timing.
  view_.hold = true;  // the worker's first report waits for the stop
  logic_->OnBackup();
  ASSERT_TRUE(logic_->converting());
  const fs::path folder = logic_->folder();
  EXPECT_TRUE(fs::exists(folder));
  logic_->OnCancelConvert();
  EXPECT_FALSE(logic_->converting());
  EXPECT_FALSE(fs::exists(folder)) << "Cancel removes the new folder";
  EXPECT_EQ(logic_->state().progressText, "0%");
  view_.Drain();  // the stopped run's reports (its worker has ended) are dropped
  EXPECT_EQ(logic_->state().progressText, "0%");
  EXPECT_TRUE(logic_->state().backupEnabled);

  // hold is still set, so this second run can't finish before CLOSE either.
  logic_->OnBackup();
  ASSERT_TRUE(logic_->converting());
  const fs::path second = logic_->folder();
  logic_->OnCloseDialog();
  EXPECT_TRUE(fs::exists(second)) << "CLOSE keeps the folder";
  EXPECT_TRUE(view_.hidden);
  EXPECT_TRUE(host_.enabled);
  // Exactly one call over both runs: the cancel must not resume playback, only closing the dialog
  // does.
  EXPECT_EQ(host_.playPause, 1);
  EXPECT_EQ(logic_->converter(), nullptr);
}

TEST_F(AviBackupTest, ACdExportStagesOnCAndBurns) {
  // Checked before Make, since the finished image can only be inspected with this tool.
  if (!dvr::testing::HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  Make();
  logic_->OnDriveChange(3);
  logic_->OnBackup();
  ASSERT_TRUE(view_.Pump([&] { return Completed(); })) << logic_->state().progressText;
  EXPECT_TRUE(Back('C').empty()) << "the staging folder is gone";
  const std::string listing =
      dvr::testing::ToolOutput("xorriso -indev '" + (dir_ / "disc.iso").string() + "' -find / 2>/dev/null");
  // xorriso prints each path in single quotes. The closing quote here ties the match to the end of
  // a path, and the opening quote below ties Back to the root of the disc.
  EXPECT_NE(listing.find("/IMG00012_MJPG_01CH_000.AVI'"), std::string::npos) << listing;
  EXPECT_NE(listing.find("'/Back/"), std::string::npos) << listing;
}

}  // namespace
}  // namespace dvr::avi
