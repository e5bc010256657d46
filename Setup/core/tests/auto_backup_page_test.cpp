// The auto backup page: drive columns fixed at start and marked by position,
// hour cells painted with the pen, and every release stored.
#include "auto_backup_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace dvr::setup {
namespace {

DriveDesc Fixed(char letter) {
  DriveDesc d;
  d.letter = letter;
  d.type = DriveType::Fixed;
  d.freeBytes = d.totalBytes = uint64_t(1) << 32;
  return d;
}

std::string Entry(const SetupRecords& r, int i) { return std::string(r.backup.drives[i], strnlen(r.backup.drives[i], 4)); }

class AutoBackupPageTest : public ::testing::Test {
 protected:
  std::unique_ptr<SetupRecords> records = std::make_unique<SetupRecords>();
  std::vector<DriveDesc> drives{Fixed('C'), Fixed('D'), Fixed('E')};
  AutoBackupPage page{*records, [this] { return drives; }};
};

TEST_F(AutoBackupPageTest, DriveMarksFollowTheColumnsByPosition) {
  std::memcpy(records->backup.drives[1], "D:\\", 4);
  std::memcpy(records->backup.drives[2], "F:\\", 4);  // another run's drive in column 2: not marked
  std::memcpy(records->backup.drives[5], "K:\\", 4);  // past the columns: kept as it is
  page.Init();
  ASSERT_EQ(page.columnCount(), 3);
  EXPECT_EQ(page.columnRoot(2), "E:\\");
  EXPECT_FALSE(page.columnMarked(0));
  EXPECT_TRUE(page.columnMarked(1));
  EXPECT_FALSE(page.columnMarked(2));
  // A right click stores the marks as they are.
  page.OnDriveMouseDown(1, 0);
  page.OnDriveMouseUp(MouseButton::Right, 2);
  EXPECT_EQ(Entry(*records, 0), "");
  EXPECT_EQ(Entry(*records, 1), "D:\\");
  EXPECT_EQ(Entry(*records, 2), "");
  EXPECT_EQ(Entry(*records, 5), "K:\\");
  // "Set" dragged right to left over E: and D:, then "Cancel" over D: alone.
  page.OnDrivePen(true);
  page.OnDriveMouseDown(1, 2);
  page.OnDriveMouseUp(MouseButton::Left, 1);
  page.OnDrivePen(false);
  page.OnDriveMouseDown(1, 1);
  page.OnDriveMouseUp(MouseButton::Left, 1);
  EXPECT_EQ(Entry(*records, 0), "");
  EXPECT_EQ(Entry(*records, 1), "");
  EXPECT_EQ(Entry(*records, 2), "E:\\");
  // A selection end past the last column stops there.
  page.OnDrivePen(true);
  page.OnDriveMouseDown(1, 0);
  page.OnDriveMouseUp(MouseButton::Left, 40);
  EXPECT_EQ(Entry(*records, 0) + Entry(*records, 1) + Entry(*records, 2), "C:\\D:\\E:\\");
  EXPECT_EQ(Entry(*records, 3), "");
}

TEST_F(AutoBackupPageTest, NoDrivesGiveNoColumnsAndStoreNothing) {
  drives.clear();
  std::memcpy(records->backup.drives[0], "C:\\", 4);
  page.Init();
  EXPECT_EQ(page.columnCount(), 0);
  page.OnDrivePen(true);
  page.OnDriveMouseDown(1, 0);
  page.OnDriveMouseUp(MouseButton::Left, 3);
  EXPECT_EQ(Entry(*records, 0), "C:\\");
}

TEST_F(AutoBackupPageTest, HoursPaintedWithThePenAndStoredOnEveryRelease) {
  records->backup.schedule[6 * 24 + 23] = 7;  // an odd stored value keeps its place
  page.Init();
  std::vector<GridCell> first = page.TakeHourChanges();
  EXPECT_EQ(first, (std::vector<GridCell>{{7, 24, 7}}));
  EXPECT_FALSE(BackupCellColour(7).has_value());

  // Sunday 01:00 to Tuesday 03:00: 3 days x 3 hours.
  page.OnHourPen(true);
  page.OnHourMouseDown(1, 2);
  std::vector<GridCell> changed = page.OnHourMouseUp(MouseButton::Left, 3, 4);
  EXPECT_EQ(changed.size(), 9u);
  int marked = 0;
  for (uint8_t v : records->backup.schedule) marked += v == 1;
  EXPECT_EQ(marked, 9);
  EXPECT_EQ(records->backup.schedule[0 * 24 + 1], 1);
  EXPECT_EQ(records->backup.schedule[2 * 24 + 3], 1);
  EXPECT_EQ(records->backup.schedule[2 * 24 + 4], 0);

  // A right click paints nothing but stores the grid over whatever the record held.
  records->backup.schedule[100] = 1;
  page.OnHourMouseDown(5, 5);
  EXPECT_TRUE(page.OnHourMouseUp(MouseButton::Right, 5, 5).empty());
  EXPECT_EQ(records->backup.schedule[100], 0);

  page.OnHourPen(false);
  page.OnHourMouseDown(3, 4);
  EXPECT_EQ(page.OnHourMouseUp(MouseButton::Left, 1, 2).size(), 9u);
  marked = 0;
  for (uint8_t v : records->backup.schedule) marked += v == 1;
  EXPECT_EQ(marked, 0);
  EXPECT_EQ(records->backup.schedule[6 * 24 + 23], 7);
}

}  // namespace
}  // namespace dvr::setup
