// The recorder's timer: scheduled restart and backup.
#include <gtest/gtest.h>

#include "app/schedules.h"

namespace dvr::recorder {
namespace {

// SYSTEMTIME holds the weekday third, before the day of the month. The date stays 4 January 2026
// whatever `dow` says, so the two need not agree.
SYSTEMTIME At(int dow, int h, int m, int s, int ms = 0) {
  return SYSTEMTIME{2026, 1, static_cast<uint16_t>(dow), 4, static_cast<uint16_t>(h), static_cast<uint16_t>(m),
                    static_cast<uint16_t>(s), static_cast<uint16_t>(ms)};
}

TEST(Schedules, Restart) {
  CommonInfo c{};
  c.restartDays = 1u << 2;  // Tuesday
  c.restartHour = 3;
  c.restartMinute = 30;
  struct Case {
    SYSTEMTIME t;
    bool due;
  };
  // Due from 3:30:00.000 through 3:30:02.999, no longer at 3:30:03; a wrong weekday, hour or
  // minute alone also rules it out.
  const Case cases[] = {{At(2, 3, 30, 0), true},  {At(2, 3, 30, 2, 999), true}, {At(2, 3, 30, 3), false},
                        {At(1, 3, 30, 0), false}, {At(2, 3, 31, 0), false},     {At(2, 4, 30, 1), false}};
  for (const Case& k : cases) EXPECT_EQ(RestartDue(c, k.t), k.due) << k.t.wDayOfWeek << " " << k.t.wSecond;
}

TEST(Schedules, Backup) {
  BackupInfo b{};
  // One entry per hour of the week, day * 24 + hour with Sunday as 0: here 142.
  b.schedule[5 * 24 + 22] = 1;  // Friday 22:00
  EXPECT_FALSE(BackupDue(b, At(5, 22, 0, 0))) << "no drive chosen";
  b.drives[3][0] = 'E';
  struct Case {
    SYSTEMTIME t;
    bool due;
  };
  // Only the hour's first 400 ms count; Thursday 22:00 reads entry 118, still zero.
  const Case cases[] = {{At(5, 22, 0, 0, 0), true}, {At(5, 22, 0, 0, 399), true}, {At(5, 22, 0, 0, 400), false},
                        {At(5, 22, 0, 1), false},   {At(5, 22, 1, 0), false},     {At(4, 22, 0, 0), false}};
  for (const Case& k : cases) EXPECT_EQ(BackupDue(b, k.t), k.due) << k.t.wMilliseconds;
}

}  // namespace
}  // namespace dvr::recorder
