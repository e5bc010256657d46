/*
 * Compares a given time with the settings and keeps no record of an earlier match, so ticks close
 * together can each get true.
 */
#include "schedules.h"

namespace dvr::recorder {

bool RestartDue(const CommonInfo& common, const SYSTEMTIME& now) {
  const int d = now.wDayOfWeek;
  if (d > 6 || !(common.restartDays & (1u << d))) return false;
  return now.wHour == common.restartHour && now.wMinute == common.restartMinute && now.wSecond <= 2;
}

bool AnyBackupDrive(const BackupInfo& backup) {
  for (const auto& row : backup.drives)
    if (row[0] != 0) return true;
  return false;
}

bool BackupDue(const BackupInfo& backup, const SYSTEMTIME& now) {
  // Seven days of 24 cells: day 2 at 05:00 gives 2 * 24 + 5 = 53.
  const unsigned cell = now.wDayOfWeek * 24u + now.wHour;
  if (cell >= sizeof backup.schedule || !backup.schedule[cell]) return false;
  if (now.wMinute != 0 || now.wSecond != 0 || now.wMilliseconds >= 400) return false;
  return AnyBackupDrive(backup);
}

}  // namespace dvr::recorder
