#pragma once
// The modem's result words as the dial-up link looks for them, and the check
// of texts that go into AT command lines.
#include <string_view>

namespace dvr::net {

// Codes in the order the words are looked for.
enum ModemWordCode : int {
  kWordOk = 0,          // "OK"
  kWordConnect = 1,     // "CONNECT"
  kWordRing = 2,        // "RING"
  kWordNoCarrier = 3,   // "NO CARRIER"
  kWordNoDialtone = 4,  // "NO DIALTONE"
  kWordBusy = 5,        // "BUSY"
  kWordNoAnswer = 6,    // "NO ANSWER"
  kWordCarrier = 7,     // "CARRIER"
  kWordCompression = 8, // "COMPRESSION"
  kWordProtocol = 9,    // "PROTOCOL"
  kWordReset = 10,      // "atz" or "ATZ" (an echo)
  kWordDial = 11,       // "ATDT" (an echo)
  kWordInitEcho = 12,   // the initialisation text's echo
  kWordPhoneEcho = 13,  // the phone number's echo
};

// The code of the first word of the list that `text` holds, or -1. The echo
// words take part only when given; an empty word never matches.
int ScanModemWords(std::string_view text, std::string_view init_echo = {}, std::string_view phone_echo = {});

// Whether a text may go into an AT command line (initialisation text, phone
// number): false when it holds CR, LF, any other control character or ';'.
bool ModemCommandTextValid(std::string_view text);

}  // namespace dvr::net
