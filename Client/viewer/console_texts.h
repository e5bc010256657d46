#pragma once
// The texts the main window and the connection notice show: date, time,
// buffering percentage, version, and the notice's seconds and bar.
#include <cstdint>
#include <string>

#include "base/systemtime.h"

namespace dvr::client {

// "05/03/2004 ", "2004-03-05 ", "05.03.2004 " or "2004.03.05 " by language.
std::string DateText(int languageIndex, const SYSTEMTIME& t);
// "09 : 05 : 03".
std::string TimeText(const SYSTEMTIME& t);
// Percent of the buffering display: 0 for mode 0, value x 100 / total for
// mode 1, value x 100 / 20 for modes 2 and 3 (64-bit, low 32 bits used). A
// total of 0 shows 0 rather than dividing by it.
uint32_t ProgressPercent(uint64_t value, int mode, uint64_t total);
// "050%"; more digits above 999.
std::string PercentText(uint32_t percent);
// "1.0.31" of major, minor and build.
std::string VersionText(int major, int minor, int build);

// The connection notice.
inline constexpr int kNoticeBarEnd = 30;
// " 5 Sec", "12 Sec", "40 Sec"; "Seg" for language index 6.
std::string NoticeSecondsText(int languageIndex, int seconds);
// The bar stops at its end while the seconds count on.
inline int NoticeBarPosition(int seconds) { return seconds < 0 ? 0 : seconds > kNoticeBarEnd ? kNoticeBarEnd : seconds; }
// "Connecting at <host> wait a minutes".
std::string NoticeMessage(const std::string& host);
// "Close", or "Fechar" for language index 6.
std::string NoticeCloseCaption(int languageIndex);

}  // namespace dvr::client
