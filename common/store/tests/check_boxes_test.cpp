// The start-up check of every box and of the box summary.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "store/box_list.h"
#include "store_fixture.h"

namespace dvr::testing {
namespace {

namespace fs = std::filesystem;

class CheckBoxesTest : public StoreTest {
 public:
  fs::path File(const char* name) { return root.Drive('C') / "Imagebox" / name; }

 protected:
  void SetUp() override { Prepare({2, 0}); }
  Status Check() {
    StoreSetup setup = Setup();
    setup.boxList.resize(setup.info.boxCount);
    return CheckBoxes(paths, setup.boxList, geometry);
  }
};

// No damaged box ends the check: each is said, mended where it can be, and
// left out of the summary where it cannot be read; the boxes after it are
// checked as well.
TEST_F(CheckBoxesTest, EveryBoxIsCheckedAndEachDamageSaid) {
  std::vector<std::string> said;
  const BoxCheckLog log = [&](std::string_view text) { said.emplace_back(text); };
  auto logged = [&](std::string_view part) {
    return std::any_of(said.begin(), said.end(),
                       [&](const std::string& e) { return e.find(part) != std::string::npos; });
  };
  fs::remove(File("IMG00000.BOX"));
  WriteFileBytes(File("IMG00001.IDX"), std::vector<uint8_t>(SmallBoxes().indexSize, 0));
  StoreSetup setup = Setup();
  setup.boxList.resize(setup.info.boxCount);
  ASSERT_TRUE(CheckBoxes(paths, setup.boxList, geometry, log).ok());
  EXPECT_TRUE(logged("Error=>C:\\Imagebox\\IMG00000.BOX    File Open Error (No such file or directory)"));
  EXPECT_TRUE(logged("C:\\Imagebox\\IMG00001.IDX has a damaged head (its head is all zeros): its head and the 0 "
                     "entries it counts were restored from C:\\Imagebox\\IMG00001.DIM"));
  const std::vector<uint8_t> total = ReadFileBytes(Map("C:\\total.inx"));
  ASSERT_EQ(total.size(), 2 * 160u);
  EXPECT_TRUE(std::all_of(total.begin(), total.begin() + 160, [](uint8_t b) { return b == 0; }));
  const std::vector<uint8_t> index1 = ReadFileBytes(File("IMG00001.IDX"));
  EXPECT_TRUE(std::equal(total.begin() + 160, total.end(), index1.begin()));
  EXPECT_TRUE(index1 == ReadFileBytes(File("IMG00001.DIM")));

  // The next check says the same of the box it could not mend, and nothing
  // of the one it did.
  said.clear();
  ASSERT_TRUE(CheckBoxes(paths, setup.boxList, geometry, log).ok());
  EXPECT_TRUE(logged("IMG00000.BOX    File Open Error"));
  EXPECT_FALSE(logged("IMG00001"));
}

TEST_F(CheckBoxesTest, SummaryIsRebuiltToOneRecordPerBox) {
  // A summary of a wrong length (an extra record and stale bytes) is rebuilt.
  WriteFileBytes(Map("C:\\total.inx"), std::vector<uint8_t>(3 * 160 + 7, 0xEE));
  ASSERT_TRUE(Check().ok());
  std::vector<uint8_t> total = ReadFileBytes(Map("C:\\total.inx"));
  ASSERT_EQ(total.size(), 2 * 160u);
  for (uint32_t n = 0; n < 2; ++n) {
    std::vector<uint8_t> idx = ReadFileBytes(Map(NamesOfBox(MakeBoxListEntry('C', n)).index));
    EXPECT_TRUE(std::equal(total.begin() + 160 * n, total.begin() + 160 * (n + 1), idx.begin()));
  }
}

// A summary of the right length is used as it is found, under either
// spelling; records that differ from what their boxes hold are written again.
TEST_F(CheckBoxesTest, SummaryUnderEitherSpellingIsCheckedInPlace) {
  WriteFileBytes(root.Drive('C') / "Total.Inx", std::vector<uint8_t>(2 * 160, 0xEE));
  EXPECT_TRUE(Check().ok());
  EXPECT_FALSE(fs::exists(root.Drive('C') / "total.inx"));
  const std::vector<uint8_t> total = ReadFileBytes(root.Drive('C') / "Total.Inx");
  ASSERT_EQ(total.size(), 2 * 160u);
  for (uint32_t n = 0; n < 2; ++n) {
    std::vector<uint8_t> idx = ReadFileBytes(Map(NamesOfBox(MakeBoxListEntry('C', n)).index));
    EXPECT_TRUE(std::equal(total.begin() + 160 * n, total.begin() + 160 * (n + 1), idx.begin()));
  }
}

TEST_F(CheckBoxesTest, MissingSummaryIsCreated) {
  ASSERT_TRUE(Check().ok());
  EXPECT_EQ(fs::file_size(Map("C:\\total.inx")), 2 * 160u);
}

TEST_F(CheckBoxesTest, BoxListUnderEitherSpelling) {
  fs::rename(Map("C:\\Imagebox.inx"), root.Drive('C') / "ImageBox.Inx");
  std::vector<BoxListEntry> list;
  ASSERT_TRUE(ReadBoxList(paths, &list).ok());
  EXPECT_EQ(list.size(), kBoxListCapacity);
  EXPECT_EQ(list[1], MakeBoxListEntry('C', 1));
  ASSERT_TRUE(WriteBoxList(paths, std::vector<BoxListEntry>{MakeBoxListEntry('D', 4)}).ok());
  EXPECT_FALSE(fs::exists(root.Drive('C') / "Imagebox.inx"));
  ASSERT_TRUE(ReadBoxList(paths, &list).ok());
  EXPECT_EQ(list[0], MakeBoxListEntry('D', 4));
}

}  // namespace
}  // namespace dvr::testing
