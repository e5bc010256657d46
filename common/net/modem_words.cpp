/*
 * Looks for modem words anywhere in a line by case-sensitive substring search, table first and
 * echo texts last, and separately checks text meant for a command line.
 */
#include "net/modem_words.h"

namespace dvr::net {

namespace {

struct Word {
  std::string_view text;
  int code;
};
// The order decides when a line holds several words: "NO CARRIER" must precede "CARRIER", which it
// contains, or a lost call would give code 7.
constexpr Word kWords[] = {
    {"OK", kWordOk},
    {"CONNECT", kWordConnect},
    {"RING", kWordRing},
    {"NO CARRIER", kWordNoCarrier},
    {"NO DIALTONE", kWordNoDialtone},
    {"BUSY", kWordBusy},
    {"NO ANSWER", kWordNoAnswer},
    {"CARRIER", kWordCarrier},
    {"COMPRESSION", kWordCompression},
    {"PROTOCOL", kWordProtocol},
    {"atz", kWordReset},
    {"ATZ", kWordReset},
    {"ATDT", kWordDial},
};

}  // namespace

int ScanModemWords(std::string_view text, std::string_view init_echo, std::string_view phone_echo) {
  for (const Word& w : kWords)
    if (text.find(w.text) != std::string_view::npos) return w.code;
  if (!init_echo.empty() && text.find(init_echo) != std::string_view::npos) return kWordInitEcho;
  if (!phone_echo.empty() && text.find(phone_echo) != std::string_view::npos) return kWordPhoneEcho;
  return -1;
}

bool ModemCommandTextValid(std::string_view text) {
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the < 0x20 test.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == ';') return false;
  }
  return true;
}

}  // namespace dvr::net
