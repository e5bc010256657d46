/*
 * Formats the short texts of the console and its connection notice; the language index picks the
 * date order and a few words.
 */
#include "viewer/console_texts.h"

#include <cstdio>

namespace dvr::client {

namespace {
template <typename... A>
std::string Format(const char* format, A... args) {
  // Longer results are cut to 63 characters, so this suits short texts only; NoticeMessage joins
  // strings instead because a host has no fixed length.
  char buf[64];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}
}  // namespace

std::string DateText(int languageIndex, const SYSTEMTIME& t) {
  switch (languageIndex) {
    // Each form ends in a space, so a time can follow directly.
    case 1: case 2: case 10: return Format("%04d-%02d-%02d ", t.wYear, t.wMonth, t.wDay);
    case 5: case 8: return Format("%02d.%02d.%04d ", t.wDay, t.wMonth, t.wYear);
    case 12: return Format("%04d.%02d.%02d ", t.wYear, t.wMonth, t.wDay);
    default: return Format("%02d/%02d/%04d ", t.wDay, t.wMonth, t.wYear);
  }
}

std::string TimeText(const SYSTEMTIME& t) { return Format("%02d : %02d : %02d", t.wHour, t.wMinute, t.wSecond); }

uint32_t ProgressPercent(uint64_t value, int mode, uint64_t total) {
  switch (mode) {
    // Multiplying first keeps the fraction: 3 of 8 gives 300 / 8 = 37, where dividing first would
    // give 0.
    case 1: return total == 0 ? 0 : static_cast<uint32_t>(value * 100 / total);
    // These modes ignore `total` and measure against a fixed 20: a value of 5 gives 25, and one
    // above 20 gives more than 100.
    case 2: case 3: return static_cast<uint32_t>(value * 100 / 20);
    default: return 0;
  }
}

std::string PercentText(uint32_t percent) { return Format("%03u%%", percent); }

std::string VersionText(int major, int minor, int build) { return Format("%d.%d.%d", major, minor, build); }

std::string NoticeSecondsText(int languageIndex, int seconds) {
  return Format(languageIndex == 6 ? "%2d Seg" : "%2d Sec", seconds);
}

std::string NoticeMessage(const std::string& host) { return "Connecting at " + host + " wait a minutes"; }

std::string NoticeCloseCaption(int languageIndex) { return languageIndex == 6 ? "Fechar" : "Close"; }

}  // namespace dvr::client
