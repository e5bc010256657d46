// The hard-disk copy: folders equal to the sources, progress, cancel, and
// the failures that must end a run (full disk, read-only target, missing
// source) instead of passing for a finished backup.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "backup_files.h"
#include "backup_fixture.h"
#include "backup_folder.h"
#include "copy_job.h"

namespace dvr::backup {
namespace {

namespace fs = std::filesystem;
using testing::BackupTest;
using testing::RecordingStatus;

// Runs the job on the test's own thread. The clock is virtual because folder names are made from
// the time, and running_ is the flag whose clearing cancels a run.
class CopyTest : public BackupTest {
 protected:
  BackupList List(std::vector<BoxListEntry> boxes) {
    BackupList l;
    l.Collect(paths_, boxes);
    return l;
  }
  std::vector<fs::path> Folders(const fs::path& base) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(base, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  VirtualClock clock_{1'704'164'645'000};  // 2024-01-02 03:04:05 UTC
  std::atomic<bool> running_{true};
  RecordingStatus status_;
};

// Box 100010 exists on disk but is not selected, so a copy that matched 10001 by prefix would show
// in the sums.
TEST_F(CopyTest, OneFolderPerSourceDriveEqualToTheSources) {
  MakeBox('D', 12, 70'000, 2);
  MakeBox('D', 10001, 1000, 0);
  MakeBox('D', 100010, 1000, 1);
  MakeBox('E', 3, 5000, 1);
  BackupList list = List({MakeBoxListEntry('D', 12), MakeBoxListEntry('D', 10001), MakeBoxListEntry('E', 3)});
  fs::path base = Drive('F') / "Back";
  CopyJob job(paths_, clock_, running_, status_, base, "F:\\Back");
  RunResult r = job.Run(list.files(), list.totalBytes());
  ASSERT_EQ(r.kind, RunResult::kDone) << r.failure;

  ASSERT_EQ(job.folders().size(), 2u);
  // Cutting the drive letter from a name such as D_20240102_030405 leaves the part shared by both
  // folders, since the clock stands still during the run.
  const std::string stamp = BackupFolderName('D', clock_.LocalTime()).substr(1);
  EXPECT_EQ(job.folders()[0], base / ("D" + stamp));
  EXPECT_EQ(job.folders()[1], base / ("E" + stamp));
  // Equal sums mean the same relative names and the same bytes, with no file extra or absent.
  EXPECT_EQ(Sums(job.folders()[0]), SourceSums('D', {12, 10001}));
  EXPECT_EQ(Sums(job.folders()[1]), SourceSums('E', {3}));
  EXPECT_TRUE(fs::exists(job.folders()[0] / "00012" / "A0001201000.INX"));
  EXPECT_FALSE(fs::exists(job.folders()[0] / "IMG100010.BOX"));

  // Whole percents from 0, rebuilt only when the per-mille value changes.
  auto texts = status_.texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "It's backing up imagebox files 0%");
  for (size_t i = 1; i < texts.size(); ++i) EXPECT_TRUE(texts[i].starts_with("It's backing up imagebox files "));
  EXPECT_EQ(status_.positions().front(), 0);
}

// Folder names resolve to one second, so a taken name can only be avoided by waiting. Auto-advance
// lets virtual time pass; with a fixed clock the job would keep meeting the same name.
TEST_F(CopyTest, ANameTakenInTheSameSecondWaitsForTheNext) {
  MakeBox('D', 12, 100, 0);
  clock_.SetAutoAdvance(true);
  fs::path base = Drive('F') / "Back";
  // Computed before the job starts, so it is the name the job would try first.
  const std::string first = BackupFolderName('D', clock_.LocalTime());
  fs::create_directories(base / first);  // another run's folder
  BackupList list = List({MakeBoxListEntry('D', 12)});
  CopyJob job(paths_, clock_, running_, status_, base, "F:\\Back");
  ASSERT_EQ(job.Run(list.files(), list.totalBytes()).kind, RunResult::kDone);
  ASSERT_EQ(job.folders().size(), 1u);
  EXPECT_NE(job.folders()[0].filename(), first);
  EXPECT_TRUE(fs::is_empty(base / first)) << "the other run's folder is left alone";
}

// Clears the running flag once the copy has shown some progress.
class CancellingStatus final : public IBackupStatus {
 public:
  explicit CancellingStatus(std::atomic<bool>& running) : running_(running) {}
  void SetStatusText(const char*) override {
    // Acts on the third text, so the cancel lands inside the run and not before its first piece.
    if (++calls_ == 3) running_ = false;
  }
  void SetStatusPos(int) override {}

 private:
  std::atomic<bool>& running_;
  int calls_ = 0;
};

// Box 12 alone has three files of two pieces each. Against an estimate of four pieces, one piece
// is 250 per mille, so each brings a new text and the third comes well before box 13 is reached.
TEST_F(CopyTest, CancelStopsAtTheNextPiece) {
  MakeBox('D', 12, 2 * kCopyPiece, 0);
  MakeBox('D', 13, 2 * kCopyPiece, 0);
  BackupList list = List({MakeBoxListEntry('D', 12), MakeBoxListEntry('D', 13)});
  CancellingStatus cancel(running_);
  fs::path base = Drive('F') / "Back";
  CopyJob job(paths_, clock_, running_, cancel, base, "F:\\Back");
  // The estimate is the per-box figure: every piece moves the per-mille value.
  EXPECT_EQ(job.Run(list.files(), 4 * kCopyPiece).kind, RunResult::kCancelled);
  // The job leaves its partial folder in place and lists it in folders(), so the caller can delete
  // it.
  ASSERT_EQ(job.folders().size(), 1u);
  EXPECT_FALSE(fs::exists(job.folders()[0] / "IMG00013.BOX"));
  DeleteFolderTree(job.folders()[0]);
  EXPECT_FALSE(fs::exists(job.folders()[0]));
}

// The link carries the name of an audio folder, the place where the delete would descend. The link
// itself must go, while the file behind it stays.
TEST_F(CopyTest, DeletingAFolderNeverFollowsALink) {
  fs::path victim = root_.path() / "victim";
  fs::create_directories(victim);
  std::ofstream(victim / "keep") << "x";
  fs::path folder = Drive('F') / "Back" / "D_20240102_030405";
  fs::create_directories(folder);
  fs::create_directory_symlink(victim, folder / "00012");
  DeleteFolderTree(folder);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(victim / "keep"));
}

TEST_F(CopyTest, AMissingSourceEndsTheRunWithItsName) {
  MakeBox('D', 12, 100, 0);
  BackupList list = List({MakeBoxListEntry('D', 12)});
  // Removed after the list was made, so the job meets the gap only while copying.
  fs::remove(Drive('D') / "Imagebox/IMG00012.IDX");
  CopyJob job(paths_, clock_, running_, status_, Drive('F') / "Back", "F:\\Back");
  RunResult r = job.Run(list.files(), list.totalBytes());
  EXPECT_EQ(r.kind, RunResult::kFailed);
  // The failure must give the Windows form of the path, not the place under the test root.
  EXPECT_NE(r.failure.find("D:\\Imagebox\\IMG00012.IDX"), std::string::npos) << r.failure;
}

// Mounts a small tmpfs; only root can, so the tests skip otherwise.
class Mount {
 public:
  Mount(const fs::path& at, const char* options) : at_(at) {
    fs::create_directories(at);
    // The result is kept so that the destructor unmounts only what this object mounted.
    ok_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
  }
  ~Mount() {
    // A lazy unmount succeeds even while something still holds the mount, so the test root can be
    // cleaned up afterwards.
    if (ok_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }

 private:
  fs::path at_;
  bool ok_ = false;
};

// Six files of 400,000 bytes make 2,400,000, while the 1 MiB target holds 1,048,576: two files fit
// and the third runs out of space.
TEST_F(CopyTest, AFullDiskOrAReadOnlyTargetFailsTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs target needs root";
  MakeBox('D', 12, 400'000, 0);
  MakeBox('D', 13, 400'000, 0);
  BackupList list = List({MakeBoxListEntry('D', 12), MakeBoxListEntry('D', 13)});
  {
    // Declared before the job, so it is unmounted after the job is gone and before the next block
    // starts.
    Mount small(Drive('F'), "size=1m");
    ASSERT_TRUE(small.ok());
    CopyJob job(paths_, clock_, running_, status_, Drive('F') / "Back", "F:\\Back");
    RunResult r = job.Run(list.files(), list.totalBytes());
    EXPECT_EQ(r.kind, RunResult::kFailed);
    EXPECT_NE(r.failure.find("No space left on device"), std::string::npos) << r.failure;
    // The message must name the target under the name given to the job, down to the run's folder.
    EXPECT_NE(r.failure.find("F:\\Back\\D_"), std::string::npos) << r.failure;
  }
  {
    Mount readOnly(Drive('G'), "size=1m,mode=0755");
    ASSERT_TRUE(readOnly.ok());
    // Permission bits would not stop root, so the mount itself is made read-only. It is mounted
    // writable first because Mount passes no flags.
    ASSERT_EQ(::mount(nullptr, Drive('G').c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    CopyJob job(paths_, clock_, running_, status_, Drive('G') / "Back", "G:\\Back");
    RunResult r = job.Run(list.files(), list.totalBytes());
    EXPECT_EQ(r.kind, RunResult::kFailed);
    // Nothing can be created here, not even Back, so only the base path is expected in the
    // message.
    EXPECT_NE(r.failure.find("G:\\Back"), std::string::npos) << r.failure;
  }
}

}  // namespace
}  // namespace dvr::backup
