/*
 * Stateless helpers that build the values kept in the audio index and sound files: packed times,
 * rate indexes, block lengths, file names and 8-bit samples. A block's start time can be had by
 * passing its BlockDurationMs to TimeMinusMs and the result to PackTime.
 */
#include "audio/audio_records.h"

#include <chrono>
#include <cstdio>

namespace dvr::audio {

AudioTime PackTime(const SYSTEMTIME& t) {
  return AudioTime{t.wYear, uint8_t(t.wMonth), uint8_t(t.wDay), uint8_t(t.wHour), uint8_t(t.wMinute),
                   uint8_t(t.wSecond), t.wMilliseconds};
}

SYSTEMTIME TimeMinusMs(const SYSTEMTIME& t, uint32_t ms) {
  using namespace std::chrono;
  const sys_days date = year{t.wYear} / month{t.wMonth} / day{t.wDay};
  const sys_time<milliseconds> at = date + hours{t.wHour} + minutes{t.wMinute} + seconds{t.wSecond} +
                                    milliseconds{t.wMilliseconds} - milliseconds{ms};
  // Rounding down, not towards zero, keeps the time of day from going negative: midnight less 368
  // ms lands on the day before at 23:59:59.632.
  const sys_days then = floor<days>(at);
  const year_month_day ymd{then};
  const hh_mm_ss<milliseconds> tod{at - then};
  SYSTEMTIME r{};
  r.wYear = uint16_t(int(ymd.year()));
  r.wMonth = uint16_t(unsigned(ymd.month()));
  r.wDay = uint16_t(unsigned(ymd.day()));
  r.wDayOfWeek = uint16_t(weekday{then}.c_encoding());
  r.wHour = uint16_t(tod.hours().count());
  r.wMinute = uint16_t(tod.minutes().count());
  r.wSecond = uint16_t(tod.seconds().count());
  r.wMilliseconds = uint16_t(tod.subseconds().count());
  return r;
}

std::optional<uint8_t> RateIndexOf(uint32_t rate) {
  for (uint8_t i = 0; i < 4; ++i)
    if (kRates[i] == rate) return i;
  return std::nullopt;
}

uint32_t BoardCaptureBufferSize(uint32_t rate) {
  switch (rate) {
    case 8000: return 0x3E00;
    case 11025: return 0x5600;
    case 22050: return 0xAC00;
    default: return 0xFE00;
  }
}

// The product is taken in 64 bits and the quotient rounded down: 5504 bytes at 11025 a second give
// 499 ms. A rate of zero gives 0 rather than a division by zero.
uint16_t BlockDurationMs(uint32_t bytes, uint32_t bytes_per_second) {
  return bytes_per_second ? uint16_t(uint64_t(bytes) * 1000 / bytes_per_second) : 0;
}

std::string AudioFileName(const std::string& folder, uint32_t box, int channel, uint32_t number, const char* ext) {
  char name[64];
  std::snprintf(name, sizeof name, "\\A%05u%02d%03u.%s", box, channel, number, ext);
  return folder + name;
}

void Convert16To8(const uint8_t* in, uint32_t bytes, uint8_t* out) {
  // Testing i + 1 drops a last odd byte, which has no high byte to keep.
  for (uint32_t i = 0; i + 1 < bytes; i += 2) out[i / 2] = uint8_t(in[i + 1] ^ 0x80);
}

bool IsLoud(const uint8_t* samples, uint32_t size, int level, uint32_t stride) {
  for (uint32_t i = 0; i < size; i += stride) {
    const int s = samples[i];
    if (s > 128 + level || s < 128 - level) return true;
  }
  return false;
}

}  // namespace dvr::audio
