// The drive table over a scripted machine and engine.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "backup_fixture.h"
#include "drive_table.h"
#include "fake_engine.h"
#include "testing/df_space.h"

namespace dvr::backup {
namespace {

using testing::FakeEngineScript;
using testing::FakeFactory;
using Type = DrivePlatform::Type;
constexpr uint64_t kMB = 1'048'576;

// Brace-filled in member order, so the rows in the fixture depend on this order. An empty target
// makes CdTarget answer nothing, and space = false makes SpaceOf answer nothing, whatever the two
// sizes say.
struct FakeDrive {
  Type type;
  uint64_t freeMB = 0, totalMB = 0;
  std::string target = {};
  bool space = true;
};

class FakePlatform final : public DrivePlatform {
 public:
  std::map<char, FakeDrive> drives;
  std::vector<char> Letters() const override {
    std::vector<char> out;
    for (const auto& [l, d] : drives) out.push_back(l);
    return out;
  }
  // at() throws for a letter that has no row, so a table asking about a drive outside Letters()
  // fails the test loudly.
  Type TypeOf(char l) const override { return drives.at(l).type; }
  std::optional<Space> SpaceOf(char l) const override {
    const FakeDrive& d = drives.at(l);
    if (!d.space) return std::nullopt;
    // Adds one byte less than a whole megabyte to the free space, so the table must round down. F
    // has 99 MB and 1,048,575 bytes: rounding up would make it 100 and list it beside G.
    return Space{d.freeMB * kMB + kMB - 1, d.totalMB * kMB};
  }
  std::optional<std::string> CdTarget(char l) const override {
    const FakeDrive& d = drives.at(l);
    if (d.target.empty()) return std::nullopt;
    return d.target;
  }
};

std::vector<std::string> Names(const DriveTable& t) {
  std::vector<std::string> out;
  for (int i = 0; i < t.count; ++i) out.push_back(t.rows[static_cast<size_t>(i)].name);
  return out;
}

class DriveTableTest : public ::testing::Test {
 protected:
  DriveTableTest() {
    p_.drives = {
        {'A', {Type::Removable, 1000, 1000}},
        {'B', {Type::Removable, 1000, 1000}},
        {'C', {Type::Fixed, 5000, 9000}},
        {'D', {Type::CdRom, 0, 0, "stdio:/disc/two.iso", false}},   // paired with the engine's second drive
        {'E', {Type::Removable, 200, 300}},
        {'F', {Type::Fixed, 99, 300}},
        {'G', {Type::Fixed, 100, 300}},
        {'H', {Type::Remote, 5000, 9000}},
        {'I', {Type::CdRom, 0, 0, "/dev/sr1", false}},              // the engine cannot write with it
        {'J', {Type::CdRom, 0, 0, "stdio:/disc/one.iso", false}},   // no disc: 0 and 0
        {'K', {Type::CdRom, 0, 0, "/dev/sr9", false}},              // the engine does not list it
        {'L', {Type::Unknown, 5000, 9000}},
        {'M', {Type::Fixed, 500, 900, "", false}},                  // space unreadable: 0 MB free
    };
    // The engine lists one.iso at index 0 and two.iso at index 1, while D, the earlier letter,
    // holds two.iso. Row 1 (D) must therefore map to 1 and row 4 (J) to 0.
    s_.drives = {{"stdio:/disc/one.iso", true}, {"stdio:/disc/two.iso", true}, {"/dev/sr1", false},
                 {"image recorder", true}};
  }
  FakePlatform p_;
  FakeEngineScript s_;
};

TEST_F(DriveTableTest, ListsTheDrivesABackupMayGoTo) {
  DriveTable table;
  CDriveList list(table, p_, FakeFactory(s_));
  list.Build();
  // F at 99 MB is left out and G at 100 MB is kept, which puts the limit at 100. D and J get in
  // with no free space at all, so the limit does not apply to CD drives.
  EXPECT_EQ(Names(table), (std::vector<std::string>{"C:\\", "D:\\", "E:\\", "G:\\", "J:\\"}));
  DriveRow row;
  ASSERT_TRUE(list.GetRow(0, &row));
  EXPECT_EQ(row.cdWriter, 0);
  EXPECT_EQ(row.freeMB, 5000u);
  EXPECT_EQ(row.totalMB, 9000u);
  ASSERT_TRUE(list.GetRow(1, &row));
  EXPECT_EQ(row.cdWriter, 1);
  EXPECT_EQ(row.freeMB, 0u);
  EXPECT_EQ(row.totalMB, 0u);
  // Five rows have indexes 0 to 4, so 5 is the first one GetRow must refuse.
  EXPECT_FALSE(list.GetRow(5, &row));
  // Paired by target, not by the order of the letters.
  EXPECT_EQ((std::vector<int>(list.GetCDIndexTable(), list.GetCDIndexTable() + 6)),
            (std::vector<int>{-1, 1, -1, -1, 0, -1}));

  // A second build changes nothing.
  p_.drives['N'] = {Type::Fixed, 5000, 9000};
  // N has the same type and sizes as C and would be listed by a fresh build, so a count that stays
  // at 5 shows the rows were not read again.
  list.Build();
  EXPECT_EQ(list.GetCount(), 5);
}

// NoEngine hands back a null engine. D and J then have nothing to pair with and drop out, while
// the disk rows stay.
TEST_F(DriveTableTest, WithoutTheEngineNoCdDriveIsListed) {
  DriveTable table;
  CDriveList list(table, p_, testing::NoEngine());
  list.Build();
  EXPECT_EQ(Names(table), (std::vector<std::string>{"C:\\", "E:\\", "G:\\"}));
  for (int i : table.cdIndex) EXPECT_EQ(i, -1);
}

TEST_F(DriveTableTest, TheMachineDrivesFromDrivesIni) {
  dvr::testing::ScopedMachineRoot root;
  namespace fs = std::filesystem;
  fs::create_directories(root.path() / "drives" / "E");
  // E has a folder as well as an entry, so its unknown Kind alone must keep it out. C has no entry
  // and is still expected as a fixed drive.
  std::ofstream(root.path() / "drives.ini") << "[D]\nKind=CdWriter\nTarget=stdio:/x.iso\n[E]\nKind=Bogus\n";
  MachineDrivePlatform m;
  EXPECT_EQ(m.Letters(), (std::vector<char>{'C', 'D'}));
  EXPECT_EQ(m.TypeOf('C'), Type::Fixed);
  EXPECT_EQ(m.TypeOf('D'), Type::CdRom);
  EXPECT_EQ(m.TypeOf('E'), Type::NoRootDir) << "a bad entry lists no drive";
  EXPECT_TRUE(m.SpaceOf('C'));
  EXPECT_FALSE(m.SpaceOf('D'));
  EXPECT_EQ(m.CdTarget('D'), "stdio:/x.iso");
}

// The backup and AVI dialogs' " %llu MB free" of a drive is df's figure for
// its folder, in whole megabytes.
TEST_F(DriveTableTest, TheFreeMegabytesAreWhatDfShows) {
  dvr::testing::ScopedMachineRoot root;
  MachineDrivePlatform m;
  EXPECT_TRUE(dvr::testing::MatchesDfAvailable(
      root.path() / "drives" / "C",
      [&]() -> std::optional<int64_t> {
        // Table and list are made anew inside the callback, because a second Build on the same
        // list would keep the old free figure.
        DriveTable table;
        CDriveList list(table, m, testing::NoEngine());
        list.Build();
        DriveRow row{};
        // Without a C row there is no figure to compare, so the callback answers nothing instead
        // of another drive's number.
        if (!list.GetRow(0, &row) || std::string(row.name) != "C:\\") return std::nullopt;
        return int64_t(row.freeMB);
      },
      kMB));
}

}  // namespace
}  // namespace dvr::backup
