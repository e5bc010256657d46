// Day search from the box summary, the calendar's month marks and cells, the
// result rows and the saved list.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "month_calendar.h"
#include "search_fixture.h"

namespace dvr::search {
namespace {

namespace fs = std::filesystem;
using testing::StoredBox;
using testing::Entry;
using testing::SearchRoot;

class DaySearch : public ::testing::Test {
 protected:
  CSearchSetup& Load(const std::vector<StoredBox>& boxes, uint32_t current = 0) {
    root.WriteSettings(0, uint32_t(boxes.size()), current);
    root.WriteStore(boxes);
    setup = std::make_unique<CSearchSetup>(root.where(), root.paths());
    EXPECT_TRUE(setup->LoadSetup(nullptr));
    return *setup;
  }
  SearchRoot root;
  std::unique_ptr<CSearchSetup> setup;
};

TEST_F(DaySearch, ListsBoxesOnTheDayOfTheirFirstRecordByStartTimeTiesInListOrder) {
  auto& s = Load({
      {'D', 1, {Entry(2024, 5, 14, 12, 0, 0, 0, 0), Entry(2024, 5, 14, 12, 5, 0, 0, 0)}},
      // Over midnight: listed on the 14th only.
      {'D', 2, {Entry(2024, 5, 14, 23, 50, 0, 0, 1), Entry(2024, 5, 15, 0, 10, 0, 0, 1)}, 0x0003},
      {'E', 3, {Entry(2024, 5, 14, 8, 30, 15, 250, 2)}},
      {'E', 4, {Entry(2024, 5, 14, 12, 0, 0, 0, 3)}},  // same start as box 0: after it
      {'D', 5, {}, 0, true},                            // being recorded
      {'D', 6, {Entry(2024, 5, 15, 1, 0, 0, 0, 0)}},
      {'E', 7, {Entry(2024, 2, 30, 1, 0, 0, 0, 0)}},    // impossible date
  });
  CDayList list;
  list.Build(s, {2024, 5, 14});
  list.Sort();
  ASSERT_EQ(list.count(), 4u);
  EXPECT_EQ(list[0].box, 2u);
  EXPECT_EQ(list[1].box, 0u);
  EXPECT_EQ(list[2].box, 3u);
  EXPECT_EQ(list[3].box, 1u);
  EXPECT_EQ(list[0].startMs, 250);
  EXPECT_EQ(list[3].audioMask, 0x0003u);
  EXPECT_EQ(list[3].endHour, 0);
  EXPECT_EQ(list[3].endMinute, 10);

  const ResultRow row = MakeResultRow(s, list[0]);
  EXPECT_EQ(row.file, "E:\\Imagebox\\IMG00003.IDX");
  EXPECT_EQ(row.start, " 8:30:15");
  EXPECT_EQ(row.end, " 8:30:15");
  EXPECT_EQ(row.frames, "    1");
  EXPECT_EQ(AudioText(0x0001), "O,X,X,X,X,X,X,X,X,X,X,X,X,X,X,X");
  EXPECT_EQ(AudioText(0x8002), "X,O,X,X,X,X,X,X,X,X,X,X,X,X,X,O");

  list.Build(s, {2024, 5, 15});
  ASSERT_EQ(list.count(), 1u);
  EXPECT_EQ(list[0].box, 5u);
  list.Build(s, {2024, 5, 16});
  EXPECT_EQ(list.count(), 0u);
}

// A long day (the list is sorted in linear time from a few hundred boxes up):
// still by start time with ties in box-list order, built and sorted by one
// thread or shared out among several (each over its own part of the
// summary, ties across the parts' seams).
TEST_F(DaySearch, ALongDayKeepsItsOrder) {
  std::vector<StoredBox> boxes;
  for (uint32_t i = 0; i < 600; ++i) {
    const uint32_t t = (i * 7919u) % 997u;  // repeats: ties
    boxes.push_back({'D', i, {Entry(2024, 5, 14, int(t % 24), int(t % 60), int(t / 60 % 60), int(t % 7) * 100, 0)}});
  }
  boxes.push_back({'D', 600, {Entry(2024, 5, 15, 1, 0, 0, 0, 0)}});  // another day, between the parts
  auto& s = Load(boxes);
  std::vector<DayListEntry> alone;
  for (const unsigned threads : {1u, 3u, 4u}) {
    SCOPED_TRACE(threads);
    CDayList list({threads, 0});
    list.Build(s, {2024, 5, 14});
    ASSERT_EQ(list.count(), 600u);
    for (uint32_t k = 0; k < list.count(); ++k) EXPECT_EQ(list[k].box, k);  // built in box-list order
    list.Sort();
    ASSERT_EQ(list.count(), 600u);
    auto key = [&](uint32_t k) {
      const DayListEntry& e = list[k];
      return std::tuple(e.startHour, e.startMinute, e.startSecond, e.startMs, e.box);
    };
    for (uint32_t k = 1; k < list.count(); ++k) EXPECT_LT(key(k - 1), key(k)) << k;
    const std::vector<DayListEntry> sorted = list.entries();
    list.Sort();  // sorted again: as it was
    EXPECT_EQ(std::memcmp(list.entries().data(), sorted.data(), sorted.size() * sizeof sorted[0]), 0);
    if (threads == 1) alone = sorted;
    else EXPECT_EQ(std::memcmp(alone.data(), sorted.data(), sorted.size() * sizeof sorted[0]), 0);
  }
}

TEST_F(DaySearch, MonthMarksOnlyBoxesThatBeginAndEndInTheMonth) {
  auto& s = Load({
      {'D', 1, {Entry(2024, 5, 14, 23, 50, 0, 0, 1), Entry(2024, 5, 15, 0, 10, 0, 0, 1)}},
      {'D', 2, {Entry(2024, 5, 31, 23, 0, 0, 0, 0), Entry(2024, 6, 1, 0, 30, 0, 0, 0)}},  // ends next month
      {'D', 3, {Entry(2024, 5, 20, 1, 0, 0, 0, 0), Entry(2024, 5, 22, 1, 0, 0, 0, 0)}},  // days between unmarked
  });
  const MonthMarks may = BuildMonthMarks(s, 2024, 5);
  EXPECT_EQ(may.year, 2024);
  EXPECT_EQ(may.months[4], 1);
  std::vector<int> marked;
  for (int d = 1; d <= 31; ++d)
    if (may.days[d - 1]) marked.push_back(d);
  EXPECT_EQ(marked, (std::vector<int>{14, 15, 20, 22}));
  const MonthMarks june = BuildMonthMarks(s, 2024, 6);
  EXPECT_EQ(june.months[5], 0);
  for (uint8_t d : june.days) EXPECT_EQ(d, 0);

  CCellGridModel grid;
  SetUpCalendar(grid);
  FillMonth(grid, 2024, 5, may);  // 1 May 2024 is a Wednesday
  EXPECT_EQ(grid.firstDayCell(), 3);
  EXPECT_EQ(grid.state(3 + 13), kCellMarked);
  EXPECT_EQ(grid.state(3 + 15), kCellDay);
  EXPECT_EQ(grid.text(3 + 13), "14");
  EXPECT_EQ(grid.state(2), kCellEmpty);
  EXPECT_EQ(grid.fillColor(3 + 13), 0xBB8A8Cu);
  EXPECT_EQ(grid.fillColor(2), 0x777777u);
}

TEST(MonthCalendar, MetricsAndCells) {
  struct {
    int year, month, first, days;
  } cases[] = {{1900, 2, 4, 28}, {2000, 2, 2, 29}, {2004, 2, 0, 29}, {2023, 10, 0, 31}, {2005, 1, 6, 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
    const MonthMetrics m = MonthMetricsOf(c.year, c.month);
    EXPECT_EQ(m.firstWeekday, c.first);
    EXPECT_EQ(m.days, c.days);
    CCellGridModel grid;
    SetUpCalendar(grid);
    FillMonth(grid, c.year, c.month, {});
    EXPECT_EQ(grid.text(c.first), "1");
    EXPECT_EQ(grid.text(c.first + c.days - 1), std::to_string(c.days));
    EXPECT_EQ(grid.state(c.first + c.days), kCellEmpty);
  }
  // A month starting on a Saturday with 31 days ends in cell 36.
  CCellGridModel grid;
  SetUpCalendar(grid);
  FillMonth(grid, 2005, 1, {});
  EXPECT_EQ(grid.text(36), "31");

  int y = 2005, m = 1;
  PreviousMonth(&y, &m);
  EXPECT_EQ(y * 100 + m, 200412);
  NextMonth(&y, &m);
  EXPECT_EQ(y * 100 + m, 200501);

  // Cells from the client size; a point finds the first non-empty cell under it.
  grid.LayoutCells(714, 520);
  EXPECT_EQ(grid.cell(8).left, 102);
  EXPECT_EQ(grid.cell(8).top, 86);
  EXPECT_EQ(grid.cell(8).right, 204);
  EXPECT_EQ(grid.CellAt(103, 90), 8);
  EXPECT_EQ(grid.DayOfCell(8), 3);
  EXPECT_EQ(grid.CellAt(5, 5), -1);  // cell 0: no day in January 2005
  EXPECT_TRUE(grid.ToggleCollected(8));
  EXPECT_FALSE(grid.ToggleCollected(8));
  EXPECT_TRUE(grid.collected().empty());
}

TEST_F(DaySearch, SavedListPassesOverMissingBoxesAndTheBoxBeingRecorded) {
  auto& s = Load(
      {
          {'D', 1, {Entry(2024, 5, 14, 1, 0, 0, 0, 0)}},
          {'D', 2, {Entry(2024, 5, 14, 2, 0, 0, 0, 0)}, 0, false, false},  // no .IDX
          {'D', 3, {Entry(2024, 5, 14, 3, 0, 0, 0, 0)}},
          {'D', 4, {}, 0, true},                                            // being recorded
          {'E', 5, {}},                                                     // empty box
          {'E', 6, {Entry(2024, 5, 14, 6, 0, 0, 0, 0)}},
      },
      3);
  BuildSavedList(s, IndexExistsOn(root.paths()));
  ASSERT_EQ(s.selectionCount(), 3u);
  EXPECT_EQ(uint32_t{s.selection()[0].box}, 0u);
  EXPECT_EQ(uint32_t{s.selection()[1].box}, 2u);
  EXPECT_EQ(uint32_t{s.selection()[2].box}, 5u);

  // A box named on a drive outside C:..Z: is missing.
  EXPECT_FALSE(IndexExistsOn(root.paths())(0x00000001));
  EXPECT_FALSE(IndexExistsOn(root.paths())(0x1A000001));
  EXPECT_TRUE(IndexExistsOn(root.paths())(MakeBoxListEntry('D', 1)));

  // The automatic backup takes the boxes newer than the last one backed up.
  EXPECT_EQ(ReadOldBackupList(root.paths()).wYear, 0);
  SYSTEMTIME since = Entry(2024, 5, 14, 2, 30, 0, 0, 0).time;
  since.wDayOfWeek = 6;  // ignored
  std::ofstream(root.Drive('C') / "OldBackupList.lst", std::ios::binary)
      .write(reinterpret_cast<const char*>(&since), sizeof since);
  const SYSTEMTIME read = ReadOldBackupList(root.paths());
  SelectNewerImageBoxes(s, read);
  EXPECT_EQ(int{s.selection()[0].selected}, 0);
  EXPECT_EQ(int{s.selection()[1].selected}, 1);
  EXPECT_EQ(int{s.selection()[2].selected}, 1);
}

}  // namespace
}  // namespace dvr::search
