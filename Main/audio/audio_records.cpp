/*
 * Stateless helpers for audio recording: they do calendar arithmetic on block times, map sample
 * rates to indexes and buffer sizes, build file names, and convert and test samples.
 */
#include "audio_records.h"

#include <cstdio>

namespace dvr::audio {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end and January and February belong
  // to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

AudioTime PackTime(const SYSTEMTIME& t) {
  return AudioTime{t.wYear, uint8_t(t.wMonth), uint8_t(t.wDay), uint8_t(t.wHour), uint8_t(t.wMinute),
                   uint8_t(t.wSecond), t.wMilliseconds};
}

SYSTEMTIME TimeMinusMs(const SYSTEMTIME& t, uint32_t ms) {
  const int64_t day_ms = 86'400'000;
  int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
  // May go negative: 00:00:00.200 minus 500 ms gives -300, which the loop turns into 23:59:59.700
  // of the day before. A large ms can take several rounds.
  int64_t in_day = ((int64_t(t.wHour) * 60 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds - ms;
  while (in_day < 0) {
    in_day += day_ms;
    --days;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  SYSTEMTIME r{};
  r.wYear = uint16_t(y);
  r.wMonth = uint16_t(m);
  r.wDay = uint16_t(d);
  // Adding 11 keeps the sum positive for days before 1970: day 0 gives 4 (Thursday), day -1 gives
  // 3.
  r.wDayOfWeek = uint16_t(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  r.wHour = uint16_t(in_day / 3'600'000);
  r.wMinute = uint16_t(in_day / 60'000 % 60);
  r.wSecond = uint16_t(in_day / 1000 % 60);
  r.wMilliseconds = uint16_t(in_day % 1000);
  return r;
}

std::optional<uint8_t> RateIndexOf(uint32_t rate) {
  for (uint8_t i = 0; i < 4; ++i)
    if (kRates[i] == rate) return i;
  return std::nullopt;
}

// Sizes are in bytes of 16-bit samples for both halves: at 8000 Hz, 15872 bytes make halves of
// 7936, or 3968 samples (496 ms). Other rates share the 44100 Hz size.
uint32_t BoardCaptureBufferSize(uint32_t rate) {
  switch (rate) {
    case 8000: return 0x3E00;
    case 11025: return 0x5600;
    case 22050: return 0xAC00;
    default: return 0xFE00;
  }
}

uint16_t BlockDurationMs(uint32_t bytes, uint32_t bytes_per_second) {
  // The product is formed in 64 bits so it cannot overflow; the result fits only below 65536 ms.
  return bytes_per_second ? uint16_t(uint64_t(bytes) * 1000 / bytes_per_second) : 0;
}

std::string AudioFileName(const std::string& folder, uint32_t box, int channel, uint32_t number, const char* ext) {
  char name[64];
  // Box 7, channel 5, number 3 and "INX" give "\A0000705003.INX".
  std::snprintf(name, sizeof name, "\\A%05u%02d%03u.%s", box, channel, number, ext);
  return folder + name;
}

void Convert16To8(const uint8_t* in, uint32_t bytes, uint8_t* out) {
  // Keeps the high byte of each little-endian sample and flips its sign bit, so silence 0x00
  // becomes 0x80 and 0xC0 becomes 0x40. An odd last byte is dropped.
  for (uint32_t i = 0; i + 1 < bytes; i += 2) out[i / 2] = uint8_t(in[i + 1] ^ 0x80);
}

// Level 10 makes samples above 138 or below 118 loud; from level 128 up no sample can be. The
// stride must not be 0, since it alone advances the loop.
bool IsLoud(const uint8_t* samples, uint32_t size, int level, uint32_t stride) {
  for (uint32_t i = 0; i < size; i += stride) {
    const int s = samples[i];
    if (s > 128 + level || s < 128 - level) return true;
  }
  return false;
}

}  // namespace dvr::audio
