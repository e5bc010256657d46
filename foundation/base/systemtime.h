#pragma once
// SYSTEMTIME as the stored records carry it: eight little-endian 16-bit fields.
#include <cstdint>
#include <ctime>

namespace dvr {

#pragma pack(push, 1)
struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;  // 0 Sunday
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};
#pragma pack(pop)
static_assert(sizeof(SYSTEMTIME) == 16);

// Local broken-down time of a Unix time in milliseconds.
SYSTEMTIME SystemTimeFromUnixMs(int64_t unix_ms);
// Unix milliseconds of a local SYSTEMTIME (day of week ignored); -1 if invalid.
int64_t UnixMsFromSystemTime(const SYSTEMTIME& t);
// True when the fields form a real calendar date and time of day.
bool IsValidSystemTime(const SYSTEMTIME& t);
// Same calendar day (year, month and day all equal).
bool SameDay(const SYSTEMTIME& a, const SYSTEMTIME& b);
// Orders by year, month, day, hour, minute, second, millisecond: <0, 0, >0.
int CompareSystemTime(const SYSTEMTIME& a, const SYSTEMTIME& b);

}  // namespace dvr
