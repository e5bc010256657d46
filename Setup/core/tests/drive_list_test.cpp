// The drive list: which drives may hold recordings, packed in letter order.
#include "drive_list.h"

#include <gtest/gtest.h>

#include <string>

namespace dvr::setup {
namespace {

// Binary megabytes, 1024 * 1024 bytes, the unit in which the rows report their sizes.
constexpr uint64_t kMb = 1048576;

// A total of 0 means "same as free", so tests that don't look at the total can leave it out.
DriveDesc Drive(char letter, DriveType type, uint64_t free_mb, uint64_t total_mb = 0) {
  DriveDesc d;
  d.letter = letter;
  d.type = type;
  d.freeBytes = free_mb * kMb;
  d.totalBytes = (total_mb ? total_mb : free_mb) * kMb;
  return d;
}

// Joins the roots of the counted rows, each followed by a space, so one comparison checks number,
// order and spelling.
std::string Roots(const CSetupDriveList& list) {
  std::string out;
  for (int i = 0; i < list.count(); ++i) out += std::string(list.rows()[size_t(i)].root) + " ";
  return out;
}

TEST(DriveListTest, KeepsFixedAndRemovableWithRoomInLetterOrder) {
  // A and B are left out although they are removable with room to spare; D and H fail by type. F
  // with 99 MB falls just under the limit and G with 100 MB just meets it. The lower-case e must
  // come out as E.
  CSetupDriveList list([] {
    return std::vector<DriveDesc>{Drive('A', DriveType::Removable, 1000), Drive('C', DriveType::Fixed, 5120, 8000),
                                  Drive('D', DriveType::CdRom, 700), Drive('e', DriveType::Removable, 200),
                                  Drive('F', DriveType::Fixed, 99), Drive('G', DriveType::Fixed, 100),
                                  Drive('B', DriveType::Removable, 500), Drive('H', DriveType::Missing, 900)};
  });
  list.Build();
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(Roots(list), "C:\\ E:\\ G:\\ ");
  const SetupDriveRow& c = list.rows()[0];
  EXPECT_EQ(c.flag, 0);
  EXPECT_EQ(c.freeMb, 5120u);
  EXPECT_EQ(c.totalMb, 8000u);
  EXPECT_EQ(list.rows()[3].root[0], '\0');  // rows past the count stay empty
}

TEST(DriveListTest, SizesRoundDownAndAnUnreadableDriveIsLeftOut) {
  DriveDesc almost = Drive('C', DriveType::Fixed, 0);
  // Divided down this gives 99, under the limit of 100.
  almost.freeBytes = 100 * kMb - 1;  // 99.99 MB
  DriveDesc unknown = Drive('D', DriveType::Fixed, 0);
  // Empty optionals stand for a drive whose sizes could not be read.
  unknown.freeBytes.reset();
  unknown.totalBytes.reset();
  DriveDesc exact = Drive('E', DriveType::Fixed, 0);
  // One byte short of 101 MB, so it rounds down to 100 and stays in.
  exact.freeBytes = 100 * kMb + kMb - 1;
  CSetupDriveList list([&] { return std::vector<DriveDesc>{almost, unknown, exact}; });
  list.Build();
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(Roots(list), "E:\\ ");
  EXPECT_EQ(list.rows()[0].freeMb, 100u);
}

TEST(DriveListTest, AtMostTwentySixRowsAndBadLettersRefused) {
  CSetupDriveList list([] {
    std::vector<DriveDesc> all;
    all.push_back(Drive('?', DriveType::Fixed, 500));
    // Forty entries run from A to Z and then from A to N again. As a fixed drive, A is kept here.
    for (int i = 0; i < 40; ++i) all.push_back(Drive(char('A' + i % 26), DriveType::Fixed, 500));
    return all;
  });
  list.Build();
  EXPECT_EQ(list.count(), kMaxDriveRows);
  EXPECT_EQ(std::string(list.rows()[0].root), "A:\\");
  // Rows are numbered 0 to 25, so 26 and -1 are refused even for a drive that would qualify.
  EXPECT_FALSE(list.AddDrive(26, Drive('C', DriveType::Fixed, 500)));
  EXPECT_FALSE(list.AddDrive(-1, Drive('C', DriveType::Fixed, 500)));
}

}  // namespace
}  // namespace dvr::setup
