// Preparation of the store: the drive table, making boxes, and rebuilding the
// box list and the ring state around the boxes that exist.
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "store/box_list.h"
#include "store_fixture.h"

namespace dvr::testing {
namespace {

namespace fs = std::filesystem;

BoxListEntry C(uint32_t n) { return MakeBoxListEntry('C', n); }
BoxListEntry D(uint32_t n) { return MakeBoxListEntry('D', n); }

// Runs `body` in a child process that lacks the power to override file
// permissions (as root does), and returns its exit status.
int RunWithoutOverride(const std::function<int()>& body) {
  // The capabilities are dropped in a child so that the test process keeps its own. Only files and
  // the exit status come back: changes the body makes to fixture members are lost. The child
  // leaves through _exit, so it never runs the fixture's clean-up, which would delete the folder
  // the parent still uses.
  pid_t pid = ::fork();
  if (pid == 0) {
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &head, data) == 0) {
      // Version 3 of the interface takes two 32-bit words; these three capabilities have numbers
      // below 32, so they sit in the first.
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) data[0].effective &= ~(1u << cap);
      if (::syscall(SYS_capset, &head, data) != 0) ::_exit(90);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 99 stands for a child that a signal ended, and 90 above for capabilities that could not be
  // dropped; a body should return other values.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

class PrepareTest : public StoreTest {
 protected:
  // Only the first boxCount entries belong to the ring, so the list is cut to that length before
  // it is compared.
  std::vector<BoxListEntry> List() {
    std::vector<BoxListEntry> list;
    EXPECT_TRUE(ReadBoxList(paths, &list).ok());
    list.resize(ring.Load().boxCount);
    return list;
  }
  fs::path Box(char d, const char* name) { return root.Drive(d) / "Imagebox" / name; }
};

TEST(DriveTable, RowsSizesAndLimits) {
  const uint64_t mb = 1'048'576;
  // The drives are given out of letter order and come back sorted. The removable A: and the CD-ROM
  // get no row, while the removable F: does.
  std::vector<DriveDesc> all = {
      {'E', DriveType::Fixed, 30000 * mb, 25000 * mb},
      {'A', DriveType::Removable, 2 * mb, 1 * mb},
      {'C', DriveType::Fixed, 40000 * mb, 25000 * mb},
      {'D', DriveType::CdRom, 700 * mb, 0},
      {'F', DriveType::Removable, 8000 * mb, std::nullopt},
      {'G', DriveType::Fixed, 0, 0},
  };
  TempRoot root;
  DirectoryStorePaths paths(root.path());
  FileRingState ring(root.path() / "ring");
  CFileMaker maker(paths, ring);
  ASSERT_TRUE(maker.Load(ImageboxInfo{}, all).ok());
  const auto& rows = maker.rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].letter, 'C');  // first row keeps about 1000 MB free
  EXPECT_EQ(rows[0].freeMb, 24990);
  EXPECT_EQ(rows[0].totalMb, 39990);
  // C: and E: have the same 25000 MB free. At 100 MB a box that is 250 boxes, which E: gets; the
  // first row gives up ten of them, so C: gets 240.
  EXPECT_EQ(rows[0].maxBoxes, 240u);
  EXPECT_EQ(rows[1].letter, 'E');
  EXPECT_EQ(rows[1].freeMb, 25000);
  EXPECT_EQ(rows[1].maxBoxes, 250u);
  EXPECT_EQ(rows[2].letter, 'F');  // size query failed: 0 MB, no boxes
  EXPECT_EQ(rows[2].freeMb, 0);
  EXPECT_EQ(rows[2].maxBoxes, 0u);
  EXPECT_EQ(rows[3].maxBoxes, 0u);

  CFileMaker first_small(paths, ring);
  ASSERT_TRUE(first_small.Load(ImageboxInfo{}, {{'C', DriveType::Fixed, 900 * mb, 500 * mb}}).ok());
  EXPECT_EQ(first_small.rows()[0].maxBoxes, 0u);  // 5 - 10 is shown as 0

  // The percentage is made * 100 / total, held at 100 when more boxes are made than planned. The
  // third argument picks the language of the text.
  EXPECT_EQ(ProgressText(0, 5, 0), "Processing Completed 0%");
  EXPECT_EQ(ProgressText(3, 5, 0), "Processing Completed 60%");
  EXPECT_EQ(ProgressText(7, 5, 0), "Processing Completed 100%");
  EXPECT_EQ(ProgressText(5, 5, 6), "Completo 100%");
}

TEST_F(PrepareTest, TwoDrivesFromNothing) {
  CFileMaker maker(paths, ring, geometry);
  ASSERT_TRUE(maker.Load(ImageboxInfo{}, TwoDrives()).ok());
  std::vector<uint32_t> progress;
  // The callback runs once for each finished box, and the total covers both drives together: 2 + 3
  // = 5.
  ASSERT_TRUE(maker.MakeBoxes({2, 3}, [&](uint32_t made, uint32_t total) {
    EXPECT_EQ(total, 5u);
    progress.push_back(made);
  }).ok());
  EXPECT_EQ(progress, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  // Box numbers start at 0 on each drive, and the list holds one drive's boxes after the other's.
  EXPECT_EQ(List(), (std::vector<BoxListEntry>{C(0), C(1), D(0), D(1), D(2)}));
  EXPECT_EQ(fs::file_size(Map("C:\\Imagebox.inx")), kBoxListFileSize);
  ImageboxInfo info = ring.Load();
  EXPECT_EQ(info.boxCount, 5u);
  EXPECT_EQ(info.oldestBox, 0u);
  EXPECT_EQ(info.currentBox, 0u);
  EXPECT_EQ(info.driveBoxes[0], 2u);
  EXPECT_EQ(info.driveBoxes[1], 3u);
  EXPECT_EQ(maker.rows()[1].present, 3u);
  for (const char* name : {"IMG00000.BOX", "IMG00002.IDX", "IMG00002.DIM"}) EXPECT_TRUE(fs::exists(Box('D', name)));
  std::vector<uint8_t> dim = ReadFileBytes(Box('D', "IMG00002.DIM"));
  ASSERT_EQ(dim.size(), geometry.indexSize);
  BoxFileHeader want = MakeIndexHeader(geometry, 1);
  EXPECT_EQ(std::memcmp(dim.data(), &want, 128), 0);
  // Past the header the mirror is zeros, which the recovery scan does not accept as entries, so a
  // new box reads as empty.
  EXPECT_TRUE(std::all_of(dim.begin() + 128, dim.end(), [](uint8_t b) { return b == 0; }));
  // The recorder takes the prepared store as it is.
  ASSERT_TRUE(Init().ok());
  EXPECT_TRUE(store.boxOpen());
}

TEST_F(PrepareTest, FullSizeBoxHasItsBlocksAllocated) {
  CFileMaker maker(paths, ring);  // the stored sizes
  ASSERT_TRUE(maker.Load(ImageboxInfo{}, TwoDrives()).ok());
  ASSERT_TRUE(maker.MakeBoxes({1, 0}).ok());
  for (const char* name : {"IMG00000.BOX", "IMG00000.IDX"}) {
    struct stat st {};
    ASSERT_EQ(::stat(Box('C', name).c_str(), &st), 0);
    const off_t size = std::string(name).ends_with("BOX") ? kBoxDataFileSize : kBoxIndexFileSize;
    EXPECT_EQ(st.st_size, size);
    // st_blocks counts units of 512 bytes. A file that was merely extended would show the right
    // st_size with too few blocks, and recording into it could still run out of disk space.
    EXPECT_GE(static_cast<off_t>(st.st_blocks) * 512, size) << name << " is sparse";
  }
  char magic[4] = {};
  std::ifstream(Box('C', "IMG00000.BOX"), std::ios::binary).read(magic, 4);
  EXPECT_EQ(std::memcmp(magic, "IMGB", 4), 0);
}

TEST_F(PrepareTest, AddingToTheFirstDriveKeepsTheRingAndTheOldBoxes) {
  Prepare({2, 3});
  // The ring has wrapped: current D1 (position 3), oldest D2 (position 4).
  ImageboxInfo info = ring.Load();
  // Before the addition the list is C0, C1, D0, D1, D2. Two more C: boxes push D1 from position 3
  // to 5 and D2 from 4 to 6, so the saved positions have to move along, and the checks below look
  // the boxes up through the list.
  info.currentBox = 3;
  info.oldestBox = 4;
  ring.Save(info);
  WriteFileBytes(Box('C', "IMG00001.BOX"), {'r', 'e', 'c'}, 4096);  // a recording that must survive
  // The time stamp shows a rewrite of the old box even if the bytes came out the same.
  auto mtime = fs::last_write_time(Box('C', "IMG00001.BOX"));
  WriteFileBytes(Box('C', "IMG00002.BOX"), {1});  // a stray file that is no box of the ring

  CFileMaker maker(paths, ring, geometry);
  ASSERT_TRUE(maker.Load(ring.Load(), TwoDrives()).ok());
  EXPECT_EQ(maker.rows()[0].present, 2u);
  ASSERT_TRUE(maker.MakeBoxes({2, 0}).ok());

  std::vector<BoxListEntry> list = List();
  // The new boxes are C3 and C4: number 2 is passed over because a file of that name exists, and
  // it must not be overwritten.
  EXPECT_EQ(list, (std::vector<BoxListEntry>{C(0), C(1), C(3), C(4), D(0), D(1), D(2)}));
  info = ring.Load();
  EXPECT_EQ(list[info.currentBox], D(1));
  EXPECT_EQ(list[info.oldestBox], D(2));
  EXPECT_EQ(info.driveBoxes[0], 4u);
  EXPECT_EQ(fs::last_write_time(Box('C', "IMG00001.BOX")), mtime);
  std::vector<uint8_t> kept = ReadFileBytes(Box('C', "IMG00001.BOX"));
  EXPECT_EQ(std::memcmp(kept.data() + 4096, "rec", 3), 0);
  EXPECT_EQ(fs::file_size(Box('C', "IMG00002.BOX")), 1u);
  EXPECT_TRUE(fs::exists(Box('C', "IMG00004.DIM")));
}

TEST_F(PrepareTest, EmptyBoxListWhileTheRingCountsBoxes) {
  Prepare({2, 0});
  // The ring state still counts two boxes, but nothing says which they are. A list written now
  // would name only the new box and lose the old ones, so Load reports the error and MakeBoxes
  // refuses.
  fs::resize_file(Map("C:\\Imagebox.inx"), 0);
  CFileMaker maker(paths, ring, geometry);
  Status s = maker.Load(ring.Load(), TwoDrives());
  EXPECT_NE(s.message().find("Image Box Error"), std::string::npos) << s.message();
  EXPECT_FALSE(maker.MakeBoxes({1, 0}).ok());
  EXPECT_FALSE(fs::exists(Box('C', "IMG00002.BOX")));
  EXPECT_EQ(fs::file_size(Map("C:\\Imagebox.inx")), 0u);
}

TEST_F(PrepareTest, MissingBoxListIsNoLoadErrorButNoBoxIsMade) {
  Prepare({2, 0});
  fs::remove(Map("C:\\Imagebox.inx"));
  CFileMaker maker(paths, ring, geometry);
  // Unlike an empty list, a missing one still lets the drive table load; the refusal comes from
  // MakeBoxes, before any file is made.
  EXPECT_TRUE(maker.Load(ring.Load(), TwoDrives()).ok());
  ASSERT_EQ(maker.rows().size(), 2u);
  Status s = maker.MakeBoxes({1, 0});
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("Imagebox.inx is missing"), std::string::npos) << s.message();
  EXPECT_FALSE(fs::exists(Box('C', "IMG00002.BOX")));
  EXPECT_FALSE(fs::exists(Map("C:\\Imagebox.inx")));
}

TEST_F(PrepareTest, ReadOnlyDriveIsReportedAndOnlyMadeBoxesAreListed) {
  // Without write permission the Imagebox folder cannot be made on D:. Root would get past this,
  // hence the child process.
  fs::permissions(root.Drive('D'), fs::perms::owner_read | fs::perms::owner_exec);
  int rc = RunWithoutOverride([&] {
    CFileMaker maker(paths, ring, geometry);
    if (!maker.Load(ImageboxInfo{}, TwoDrives()).ok()) return 10;
    // C: is handled first, so its two boxes are whole when D: fails. They stay and are listed,
    // although the call returns an error.
    Status s = maker.MakeBoxes({2, 2});
    if (s.ok()) return 11;
    return s.message().find("D:\\Imagebox") != std::string::npos ? 0 : 12;
  });
  // Restored ahead of the assertions, which may leave the test early; TempRoot gives permissions
  // back to the top folder only, not to the drives.
  fs::permissions(root.Drive('D'), fs::perms::owner_all);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(List(), (std::vector<BoxListEntry>{C(0), C(1)}));
  EXPECT_EQ(ring.Load().boxCount, 2u);
}

TEST_F(PrepareTest, NoSpaceLeavesNothingBehind) {
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the file size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the call fails with an error instead, much as on a full disk.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = {8192, old.rlim_max};  // the disk fills before a box is whole
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept in s and checked only after the limit and the handler are restored, since
  // an assertion that returned early would leave later tests under the 8192-byte limit.
  CFileMaker maker(paths, ring, geometry);
  Status s = maker.Load(ImageboxInfo{}, TwoDrives());
  if (s) s = maker.MakeBoxes({1, 1});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.message().find("Cannot allocate C:\\Imagebox\\IMG00000.BOX"), std::string::npos) << s.message();
  // The box that was begun is removed again, and neither the list nor the ring state is written,
  // so a later attempt starts from nothing.
  EXPECT_TRUE(fs::is_empty(root.Drive('C') / "Imagebox"));
  EXPECT_FALSE(fs::exists(Map("C:\\Imagebox.inx")));
  EXPECT_EQ(ring.saves, 0);
}

TEST_F(PrepareTest, TotalNeverExceedsTheListCapacity) {
  ImageboxInfo info{};
  // The count is one short of the capacity, so two more boxes would pass it. Load gets this info
  // directly; the saved ring state is not touched. The listed entries are the same box repeated,
  // as only their number matters here.
  info.boxCount = kBoxListCapacity - 1;
  std::vector<BoxListEntry> full(kBoxListCapacity - 1, C(0));
  ASSERT_TRUE(WriteBoxList(paths, full).ok());
  CFileMaker maker(paths, ring, geometry);
  ASSERT_TRUE(maker.Load(info, TwoDrives()).ok());
  Status s = maker.MakeBoxes({2, 0});
  EXPECT_NE(s.message().find("At most 1048575"), std::string::npos) << s.message();
  EXPECT_FALSE(fs::exists(root.Drive('C') / "Imagebox"));
}

TEST_F(PrepareTest, AFixedDriveBelowCIsListedButGetsNoBoxes) {
  // The box list cannot name A: or B:, and the recorder would refuse the whole ring.
  fs::create_directories(root.Drive('B'));
  CFileMaker maker(paths, ring, geometry);
  // 50 GB are free, so the refusal below comes from the drive letter and not from lack of space.
  ASSERT_TRUE(maker.Load(ImageboxInfo{}, {{'B', DriveType::Fixed, 100ull << 30, 50ull << 30}}).ok());
  ASSERT_EQ(maker.rows().size(), 1u);
  Status s = maker.MakeBoxes({1});
  EXPECT_NE(s.message().find("cannot be kept on B:"), std::string::npos) << s.message();
  EXPECT_FALSE(fs::exists(root.Drive('B') / "Imagebox"));
  EXPECT_EQ(ring.saves, 0);
}

}  // namespace
}  // namespace dvr::testing
