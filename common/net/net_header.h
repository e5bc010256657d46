#pragma once
// The 64-byte message header of the viewer protocol and its command codes.
// Shared by the network server and the remote viewer. All words little-endian.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/systemtime.h"

namespace dvr::net {

constexpr uint32_t kHeadMagic = 0x05881004;
constexpr uint32_t kTailMagic = 0x58588282;

// Commands (word 1) and sub-commands (word 3): four ASCII characters, first one lowest.
constexpr uint32_t NETCMD_LOGIN = 0x3030302F;     // "/000"
constexpr uint32_t NETCMD_PLAYMODE = 0x30303030;  // "0000"
constexpr uint32_t NETCMD_LIVE = 0x30303031;      // "1000"
constexpr uint32_t NETCMD_FRAME = 0x30303032;     // "2000"
constexpr uint32_t NETCMD_PTZ = 0x30303033;       // "3000"
constexpr uint32_t NETCMD_RECORD = 0x30303034;    // "4000"
constexpr uint32_t NETCMD_AUDIO = 0x30303038;     // "8000"
constexpr uint32_t NETCMD_RECAUDIO = 0x30303039;  // "9000"
constexpr uint32_t NETCMD_NAMES = 0x30303041;     // "A000"
constexpr uint32_t NETCMD_VIDEOLOSS = 0x30303042; // "B000"
constexpr uint32_t NETCMD_ALARM = 0x30303043;     // "C000"
constexpr uint32_t NETCMD_LOGOUT = 0x30303010;

constexpr uint32_t NETSUB_INDEX = 0x30303035;         // "5000"
constexpr uint32_t NETSUB_SELECT = 0x30303036;        // "6000"
constexpr uint32_t NETSUB_PLAYSTART = 0x30303037;     // "7000"
constexpr uint32_t NETSUB_AUDIO_STOP = 0x3030303A;    // ":000"
constexpr uint32_t NETSUB_AUDIO_FORMAT = 0x3030303B;  // ";000"
constexpr uint32_t NETSUB_AUDIO_ENABLE = 0x3030303C;  // "<000"
constexpr uint32_t NETSUB_AUDIO_DATA = 0x3030303D;    // "=000"
constexpr uint32_t NETSUB_AUDIO_END = 0x3030303E;     // ">000"
constexpr uint32_t NETSUB_MASK = 0x3030303F;          // "?000"
constexpr uint32_t NETSUB_AUDIO_ON = 0x30303040;      // "@000"
// Word 12 of a playback end when the record's box was recorded over (the
// recorder's ring reused it) since the index list was sent: nothing of the
// record is left to play. A viewer that does not know it reads an end as
// any other; an ordinary end keeps word 12 at 0.
constexpr uint32_t NETSUB_RECORDED_OVER = 0x30303044; // "D000"

// Status values (word 3 of replies, word 4 of audio replies).
constexpr uint32_t NET_ACK = 6;
constexpr uint32_t NET_ALREADY = 7;
constexpr uint32_t NET_NAK = 21;

// Codes of word 4.
constexpr uint32_t PLAY_STOP = 140;
constexpr uint32_t PLAY_START = 142;
constexpr uint32_t PLAY_SEEK = 143;
constexpr uint32_t PLAY_END = 145;
constexpr uint32_t FRAME_DATA = 146;
constexpr uint32_t AUDIO_ON = 147;
constexpr uint32_t PLAY_END_POS = 149;

constexpr uint32_t kPayloadBlock = 4096;  // largest block of one send call

struct NetHeader {
  uint32_t magic = kHeadMagic;  // 0
  uint32_t command = 0;         // 1
  uint32_t mask = 0;            // 2 camera mask or camera index
  uint32_t sub = 0;             // 3 sub-command or status; login: ID bytes 0-3
  uint32_t code = 0;            // 4
  uint32_t date = 0;            // 5 year << 16 | month << 8 | day, or index entry
  uint32_t time = 0;            // 6 hour << 24 | minute << 16 | second << 8, or record number
  uint32_t msec = 0;            // 7 millisecond << 16 | event bits << 8
  uint32_t format = 0;          // 8 video format word or audio rate word
  uint32_t entry = 0;           // 9 index entry of a recorded frame
  uint32_t audio = 0;           // 10 audio mask or audio flag
  uint32_t recorded = 0;        // 11 1 in recorded frames
  uint32_t modifier = 0;        // 12
  uint32_t state = 0;           // 13 recording state of a live frame
  uint32_t length = 0;          // 14 payload length
  uint32_t magic2 = kTailMagic; // 15

  NetHeader() = default;
  explicit NetHeader(uint32_t cmd) : command(cmd) {}

  bool Valid() const { return magic == kHeadMagic && magic2 == kTailMagic; }
  uint32_t Word(int n) const;
  void SetWord(int n, uint32_t v);

  // Login request: 16 ID bytes in words 3-6, 16 password bytes in words 7-10.
  void SetLogin(std::string_view id, std::string_view password);
  void LoginId(char out[16]) const { std::memcpy(out, reinterpret_cast<const char*>(this) + 12, 16); }
  void LoginPassword(char out[16]) const { std::memcpy(out, reinterpret_cast<const char*>(this) + 28, 16); }

  void SetTime(const SYSTEMTIME& t, bool with_ms);
};
static_assert(sizeof(NetHeader) == 64);

uint32_t DateWord(const SYSTEMTIME& t);
uint32_t TimeWord(const SYSTEMTIME& t);
// Video format word: size index << 12 | ntsc << 8 | codec kind << 4 | key flag.
uint32_t FormatWord(unsigned size_index, bool ntsc, unsigned codec_kind, bool key);
inline bool FormatKey(uint32_t w) { return (w & 0xF) == 1; }
// Audio rate word; data messages also set bit 24.
inline uint32_t RateWord(unsigned rate_index, bool data) { return (rate_index + (data ? 256u : 0u)) << 16; }
// Samples (= bytes) per second of an audio rate index 0..3; 0 when out of range.
uint32_t AudioRate(unsigned rate_index);

// Frame size by standard and size index; false when the index is out of range.
bool FrameSize(bool ntsc, unsigned size_index, int* width, int* height);

}  // namespace dvr::net
