// The painted week grid shared by the schedule and auto backup pages.
#include "mode_grid.h"

#include <gtest/gtest.h>

namespace dvr::setup {
namespace {

TEST(ModeGridTest, DragPaintsTheRectangleEitherWayAndClampsToTheWeek) {
  struct Case {
    const char* what;
    // Rows and columns count the headers as 0, so cell (4, 21) is day 3, hour 20. The expected
    // ranges are days and hours from 0, both ends included. In the last case (0, 0) is pulled to
    // (1, 1) and (12, 40) to (7, 24).
    int r0, c0, r1, c1;
    int days_from, days_to, hours_from, hours_to;
  } cases[] = {
      {"Wednesday 20:00 up to Monday 08:00", 4, 21, 2, 9, 1, 3, 8, 20},
      {"one click, one cell", 6, 1, 6, 1, 5, 5, 0, 0},
      {"from the headers and past the end", 0, 0, 12, 40, 0, 6, 0, 23},
  };
  for (const Case& c : cases) {
    ModeGrid g;
    g.Press(c.r0, c.c0);
    g.Paint(c.r1, c.c1, 3);
    uint8_t week[168];
    g.Store(week);
    for (int d = 0; d < 7; ++d)
      for (int h = 0; h < 24; ++h) {
        bool in = d >= c.days_from && d <= c.days_to && h >= c.hours_from && h <= c.hours_to;
        ASSERT_EQ(week[d * 24 + h], in ? 3 : 0) << c.what << " day " << d << " hour " << h;
      }
    // The header corner is never painted, even when the drag starts there.
    EXPECT_EQ(g.at(0, 0), 0) << c.what;
  }
}

TEST(ModeGridTest, ChangedCellsAreReportedOnce) {
  uint8_t week[168] = {};
  // Day 1, hour 5, which the grid reports as row 2, column 6.
  week[24 + 5] = 2;
  ModeGrid g;
  g.Load(week);
  EXPECT_EQ(g.TakeChanged(), (std::vector<GridCell>{{2, 6, 2}}));
  EXPECT_TRUE(g.TakeChanged().empty());
  g.Press(2, 6);
  g.Paint(2, 7, 2);
  // The drag covers columns 6 and 7, but column 6 already held 2, so only column 7 counts as
  // changed.
  EXPECT_EQ(g.TakeChanged(), (std::vector<GridCell>{{2, 7, 2}}));
}

TEST(ModeGridTest, DayHeadersByLanguageAndBox) {
  EXPECT_EQ(DayHeaders(0, false)[0], "S");
  EXPECT_EQ(DayHeaders(1, false)[1], "월");
  EXPECT_EQ(DayHeaders(5, true)[6], "Сб");
  EXPECT_EQ(DayHeaders(3, true)[0], "S");
  EXPECT_EQ(DayHeaders(10, false)[0], "N");
  EXPECT_EQ(HourHeaders()[7], " 7");
}

}  // namespace
}  // namespace dvr::setup
