// Listing a backup's files: exact box names, sorted, audio folders, totals.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup_files.h"
#include "backup_fixture.h"

namespace dvr::backup {
namespace {

namespace fs = std::filesystem;
using testing::BackupTest;

// Reduces the list to its path strings so that a mismatch prints readable names and shows the
// order.
std::vector<std::string> Paths(const BackupList& l) {
  std::vector<std::string> out;
  for (const auto& f : l.files()) out.push_back(f.path);
  return out;
}

// The numbers are chosen so that 10001 is the leading part of 100010, which must stay out of the
// first list although its files lie in the same folder.
TEST_F(BackupTest, ListsExactlyEachBoxsFilesInOrder) {
  MakeBox('D', 12, 100, 1);
  MakeBox('D', 10001, 100, 0);
  MakeBox('D', 100010, 100, 0);
  MakeBox('E', 7, 100, 0);
  fs::rename(Drive('D') / "Imagebox/IMG00012.DIM", Drive('D') / "Imagebox/img00012.dim");  // spelt otherwise
  BackupList list;
  const BoxListEntry boxes[] = {MakeBoxListEntry('D', 12), MakeBoxListEntry('D', 10001), MakeBoxListEntry('E', 7)};
  list.Collect(paths_, boxes);
  // Paths keep the spelling found on disk. The lower-case .dim comes after .IDX, where an order
  // that ignored case would put it between .BOX and .IDX.
  EXPECT_EQ(Paths(list), (std::vector<std::string>{
                             "D:\\Imagebox\\IMG00012.BOX", "D:\\Imagebox\\IMG00012.IDX", "D:\\Imagebox\\img00012.dim",
                             "D:\\Imagebox\\00012\\A0001200000.BOX", "D:\\Imagebox\\00012\\A0001200000.INX",
                             "D:\\Imagebox\\IMG10001.BOX", "D:\\Imagebox\\IMG10001.DIM", "D:\\Imagebox\\IMG10001.IDX",
                             "E:\\Imagebox\\IMG00007.BOX", "E:\\Imagebox\\IMG00007.DIM", "E:\\Imagebox\\IMG00007.IDX"}));
  // Box 12 has one audio pair, 9000 bytes of .BOX and 600 of .INX. The total takes a fixed
  // estimate for each box instead of the 100-byte files made here, and adds the real audio size.
  EXPECT_EQ(list.audioBytes(), 9000u + 600u);
  EXPECT_EQ(list.totalBytes(), 3 * kBoxEstimateBytes + 9600u);

  // A box without files adds nothing; a second call adds to the list.
  const BoxListEntry more[] = {MakeBoxListEntry('D', 100010), MakeBoxListEntry('D', 5)};
  list.Collect(paths_, more);
  // The 11 files from before plus three for box 100010; box 5 does not exist.
  EXPECT_EQ(list.files().size(), 14u);
  // audioBytes covers the latest call only, while totalBytes keeps growing across calls.
  EXPECT_EQ(list.audioBytes(), 0u);
  EXPECT_EQ(list.totalBytes(), 4 * kBoxEstimateBytes + 9600u);

  list.Remove(paths_, boxes);
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"D:\\Imagebox\\IMG100010.BOX", "D:\\Imagebox\\IMG100010.DIM",
                                                   "D:\\Imagebox\\IMG100010.IDX"}));
  // Remove takes back three box estimates and the 9600 audio bytes, leaving the estimate of box
  // 100010.
  EXPECT_EQ(list.totalBytes(), kBoxEstimateBytes);
}

// 1000 is the leading part of 10001, which is the leading part of 100010, so comparing names by
// prefix alone would take too much or match the wrong box.
TEST_F(BackupTest, RemoveFromListTakesTheRecordedBoxWithItsAudioOnly) {
  MakeBox('D', 1000, 10, 1);
  MakeBox('D', 10001, 10, 1);
  MakeBox('D', 100010, 10, 1);
  BackupList list;
  const BoxListEntry boxes[] = {MakeBoxListEntry('D', 1000), MakeBoxListEntry('D', 10001),
                                MakeBoxListEntry('D', 100010)};
  list.Collect(paths_, boxes);
  const uint64_t total = list.totalBytes();
  list.RemoveFromList("D:\\Imagebox\\IMG10001", "D:\\Imagebox\\10001");
  for (const auto& f : list.files()) EXPECT_NE(f.box, 10001u) << f.path;
  EXPECT_EQ(list.files().size(), 10u) << "boxes 1000 and 100010 keep their five files each";
  // Unlike Remove, RemoveFromList drops entries and leaves the total as it was.
  EXPECT_EQ(list.totalBytes(), total);
  list.RemoveFromList("E:\\Imagebox\\IMG01000", "E:\\Imagebox\\01000");  // another drive: nothing
  EXPECT_EQ(list.files().size(), 10u);
}

// The flag chooses the form expected: IMG plus digits for box files, digits alone for the audio
// folder. Four digits, eight digits, a trailing letter and a drive that is not a letter are
// refused, and a lower-case drive comes back in upper case.
TEST(BackupFiles, BoxPrefixes) {
  struct Case {
    const char* text;
    bool boxFiles;
    bool ok;
    char drive;
    uint32_t box;
  } cases[] = {
      {"D:\\Imagebox\\IMG00012", true, true, 'D', 12},   {"d:\\imagebox\\img10001", true, true, 'D', 10001},
      {"E:\\Imagebox\\100010", false, true, 'E', 100010}, {"D:\\Imagebox\\00012", true, false, 0, 0},
      {"D:\\Imagebox\\IMG0001", true, false, 0, 0},      {"D:\\Imagebox\\IMG99999999", true, false, 0, 0},
      {"1:\\Imagebox\\00012", false, false, 0, 0},       {"D:\\Imagebox\\0001x", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    char d = 0;
    uint32_t b = 0;
    EXPECT_EQ(ParseBoxPrefix(c.text, c.boxFiles, &d, &b), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(d, c.drive);
      EXPECT_EQ(b, c.box);
    }
  }
}

}  // namespace
}  // namespace dvr::backup
