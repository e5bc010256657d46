// The real search program on the automatic road (AutoExcute 2, BackupInfo
// naming E:), offscreen: it backs up the boxes newer than the list of
// earlier backups and ends by itself, starting the recorder again; a second
// run finds nothing newer; without the named drive it ends too.
#include <gtest/gtest.h>

#include "dlg_fixture.h"
#include "img_backup.h"
#include "old_backup_list.h"
#include "profile/profile_file.h"
#include "settings/setup_store.h"

namespace dvr::backup {
namespace {

namespace fs = std::filesystem;
using testing::StoreRoot;

class BackupProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path built = testing::BinaryDir() / "suite" / "Search";
    ASSERT_TRUE(fs::exists(built / "Search"));
    // A suite of our own, so the recorder the search program starts at its
    // end is a stand-in that only says it was started.
    suite_ = root.root() / "suite";
    fs::create_directories(suite_ / "Main");
    fs::copy(built, suite_ / "Search", fs::copy_options::recursive);
    std::ofstream(suite_ / "Main" / "Main") << "#!/bin/sh\necho started >> \"$DVR_ROOT/main-started\"\n";
    fs::permissions(suite_ / "Main" / "Main", fs::perms::owner_all);
    root.Make(2);
  }
  void NameBackupDrive(const char* root_name) {
    ProfileFile f(root.where().SettingsFile());
    BackupInfo b{};
    ASSERT_TRUE(f.GetStruct(kSetupSection, kBackupInfoKey, &b, sizeof b));
    std::memset(b.drives, 0, sizeof b.drives);
    std::memcpy(b.drives[2], root_name, std::strlen(root_name) + 1);  // C: D: E: are the hard-disk rows
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kBackupInfoKey, &b, sizeof b));
  }
  std::string Run(int* status) {
    return dvr::testing::ToolOutput("QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 timeout 120 '" +
                                        (suite_ / "Search" / "Search").string() + "' 2>&1",
                                    status);
  }
  int Starts() const {
    std::ifstream in(root.root() / "main-started");
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  StoreRoot root;
  fs::path suite_;
};

TEST_F(BackupProgramTest, TheAutomaticRoadEndsByItself) {
  NameBackupDrive("E:\\");
  int status = -1;
  std::string out = Run(&status);
  EXPECT_EQ(status, 0) << out;
  auto folders = root.BackFolders('E');
  ASSERT_EQ(folders.size(), 1u) << out;
  EXPECT_TRUE(folders[0].filename().string().starts_with("D_"));
  EXPECT_EQ(testing::Sums(folders[0]), root.Expected({12, 10001, 100010}));
  std::ifstream in(root.Drive('C') / kOldBackupListName, std::ios::binary);
  SYSTEMTIME t{};
  in.read(reinterpret_cast<char*>(&t), sizeof t);
  EXPECT_EQ(in.gcount(), 16);
  EXPECT_EQ(CompareSystemTime(t, testing::Entry(2024, 5, 14, 11, 0, 0, 5, 1).time), 0) << "the newest last record";
  if (dvr::testing::HaveTool("xxd")) {
    // 2024-05 (day of week 0) -14 11:00:00.005, as others read the file.
    EXPECT_EQ(dvr::testing::ToolOutput("xxd -p '" + (root.Drive('C') / kOldBackupListName).string() + "'"),
              "e807050000000e000b00000000000500\n");
  }
  EXPECT_EQ(root.AutoExcute(), "2") << "the key is left as it was";
  EXPECT_TRUE(testing::PumpUntil([&] { return Starts() == 1; }, 10000)) << "the recorder is started again";

  out = Run(&status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Those data were Already Backed up."), std::string::npos) << out;
  EXPECT_EQ(root.BackFolders('E').size(), 1u);
  EXPECT_TRUE(testing::PumpUntil([&] { return Starts() == 2; }, 10000));
}

TEST_F(BackupProgramTest, WithoutTheNamedDriveItEndsToo) {
  NameBackupDrive("Q:\\");
  int status = -1;
  std::string out = Run(&status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(kNoAutoDrive), std::string::npos) << out;
  for (char d : {'C', 'D', 'E'}) EXPECT_TRUE(root.BackFolders(d).empty());
  EXPECT_FALSE(fs::exists(root.Drive('C') / kOldBackupListName));
  EXPECT_TRUE(testing::PumpUntil([&] { return Starts() == 1; }, 10000));
}

}  // namespace
}  // namespace dvr::backup
