/*
 * Converts between Unix milliseconds and local calendar fields through the C library, and
 * validates and orders such fields. Both directions depend on the process's time zone setting. The
 * validity check guards the way back, since mktime would quietly turn a date such as 30 February
 * into one in March.
 */
#include "base/systemtime.h"

#include <tuple>

namespace dvr {

SYSTEMTIME SystemTimeFromUnixMs(int64_t unix_ms) {
  int64_t secs = unix_ms / 1000;
  int64_t ms = unix_ms % 1000;
  // Division truncates toward zero, so a time before 1970 needs a borrow: -1 ms gives 0 s and -1
  // ms, then -1 s and 999 ms.
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  time_t tt = static_cast<time_t>(secs);
  struct tm tm {};
  localtime_r(&tt, &tm);
  SYSTEMTIME t{};
  t.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
  t.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
  t.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  t.wDay = static_cast<uint16_t>(tm.tm_mday);
  t.wHour = static_cast<uint16_t>(tm.tm_hour);
  t.wMinute = static_cast<uint16_t>(tm.tm_min);
  t.wSecond = static_cast<uint16_t>(tm.tm_sec);
  t.wMilliseconds = static_cast<uint16_t>(ms);
  return t;
}

bool IsValidSystemTime(const SYSTEMTIME& t) {
  static constexpr uint8_t kMostDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12) return false;
  if (t.wDay < 1 || t.wDay > kMostDays[t.wMonth - 1] || t.wHour >= 24 || t.wMinute >= 60 || t.wSecond >= 60 ||
      t.wMilliseconds >= 1000)
    return false;
  // The 29th of February only in a leap year (worked out only then: the day
  // search checks a million records).
  return t.wMonth != 2 || t.wDay != 29 || (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
}

int64_t UnixMsFromSystemTime(const SYSTEMTIME& t) {
  if (!IsValidSystemTime(t)) return -1;
  struct tm tm {};
  tm.tm_year = t.wYear - 1900;
  tm.tm_mon = t.wMonth - 1;
  tm.tm_mday = t.wDay;
  tm.tm_hour = t.wHour;
  tm.tm_min = t.wMinute;
  tm.tm_sec = t.wSecond;
  // Negative lets mktime work out whether daylight saving applies; 0 would shift summer times.
  tm.tm_isdst = -1;
  const time_t secs = mktime(&tm);
  return static_cast<int64_t>(secs) * 1000 + t.wMilliseconds;
}

bool SameDay(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

int CompareSystemTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  // Ties the fields from the most significant down, without wDayOfWeek, so that the tuples compare
  // in calendar order.
  const auto key = [](const SYSTEMTIME& t) {
    return std::tie(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  };
  if (key(a) < key(b)) return -1;
  if (key(b) < key(a)) return 1;
  return 0;
}

}  // namespace dvr
