// The start-up check of every box and of the box summary.
#include <unistd.h>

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

TEST_F(CheckBoxesTest, DamagedBoxesAreNamedInTheMessage) {
  struct Damage {
    const char* what;
    void (*spoil)(CheckBoxesTest&);
    const char* message;
  };
  const Damage cases[] = {
      {"data file missing", [](CheckBoxesTest& t) { fs::remove(t.File("IMG00001.BOX")); },
       "Error=>C:\\Imagebox\\IMG00001.BOX    File Open Error (No such file or directory)"},
      {"index magic wrong", [](CheckBoxesTest& t) { WriteFileBytes(t.File("IMG00001.IDX"), {'X'}); },
       "Error=>C:\\Imagebox\\IMG00001.IDX    TAG Not Found"},
      {"data file short", [](CheckBoxesTest& t) { fs::resize_file(t.File("IMG00000.BOX"), 1000); },
       "Error=>C:\\Imagebox\\IMG00000.BOX    File Size Error"},
      // (A shorter one is restored from its index.)
      {"mirror of another length",
       [](CheckBoxesTest& t) { fs::resize_file(t.File("IMG00001.DIM"), SmallBoxes().indexSize + 4096); },
       "Error=>C:\\Imagebox\\IMG00001.DIM    File Open Error"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root.Drive('C') / "Imagebox");
    fs::remove(Map("C:\\total.inx"));
    ring.Save(ImageboxInfo{});
    Prepare({2, 0});
    c.spoil(*this);
    Status s = Check();
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.message(), c.message);
    EXPECT_FALSE(Init().ok());
    EXPECT_FALSE(store.recording());
  }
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

TEST_F(CheckBoxesTest, SummaryOfTheRightLengthIsTrustedUnderEitherSpelling) {
  WriteFileBytes(root.Drive('C') / "Total.Inx", std::vector<uint8_t>(2 * 160, 0xEE));
  fs::remove(File("IMG00001.BOX"));  // not looked at: the summary is trusted
  EXPECT_TRUE(Check().ok());
  EXPECT_FALSE(fs::exists(root.Drive('C') / "total.inx"));
  EXPECT_EQ(ReadFileBytes(root.Drive('C') / "Total.Inx")[0], 0xEE);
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
