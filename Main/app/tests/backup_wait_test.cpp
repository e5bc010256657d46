// When a kept backup wait can still be the one a recorder left: the edges of
// its day and of its hour.
#include <gtest/gtest.h>

#include "app/backup_wait.h"

namespace dvr::recorder {
namespace {

SYSTEMTIME At(int64_t unix_ms) { return SystemTimeFromUnixMs(unix_ms); }

TEST(BackupWait, ItStandsFromTheStartOfItsHourForADay) {
  SYSTEMTIME due{};
  due.wYear = 2026;
  due.wMonth = 12;
  due.wDay = 17;
  due.wHour = 21;
  due.wDayOfWeek = 4;  // a Thursday
  const int64_t start = UnixMsFromSystemTime(due);
  struct Case {
    int64_t after;  // ms after the start of the hour
    const char* why;
  } cases[] = {
      {-1, "its hour is still to come"},
      {0, ""},
      {kBackupWaitMaxAgeMs - 1, ""},
      {kBackupWaitMaxAgeMs, "it came due more than a day ago"},
  };
  for (const Case& c : cases) EXPECT_EQ(BackupWaitStale(due, At(start + c.after)), c.why) << c.after;
  SYSTEMTIME friday = due;
  friday.wDayOfWeek = 5;
  EXPECT_EQ(BackupWaitStale(friday, At(start)), "its day of the week is not its date's");
}

}  // namespace
}  // namespace dvr::recorder
