/*
 * Treats the 64-byte header as sixteen 32-bit words in memory order, and packs dates, times and
 * video formats into such words.
 */
#include "net/net_header.h"

#include <algorithm>
#include <bit>

namespace dvr::net {

static_assert(std::endian::native == std::endian::little, "header words are sent as they lie");

// n must be 0 to 15; it is not checked, and a larger one reads past the header.
uint32_t NetHeader::Word(int n) const {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(this) + 4 * n, 4);
  return v;
}

void NetHeader::SetWord(int n, uint32_t v) { std::memcpy(reinterpret_cast<char*>(this) + 4 * n, &v, 4); }

void NetHeader::SetLogin(std::string_view id, std::string_view password) {
  char* base = reinterpret_cast<char*>(this);
  // The login text overlays words 3 to 10, from sub to audio, so values set there earlier are
  // lost. A 16-byte ID fills its field without a terminating zero.
  std::memset(base + 12, 0, 32);
  std::memcpy(base + 12, id.data(), std::min<size_t>(id.size(), 16));
  std::memcpy(base + 28, password.data(), std::min<size_t>(password.size(), 16));
}

void NetHeader::SetTime(const SYSTEMTIME& t, bool with_ms) {
  date = DateWord(t);
  time = TimeWord(t);
  // The whole word is replaced, so event bits have to be set after this call.
  msec = with_ms ? uint32_t(t.wMilliseconds) << 16 : 0;
}

uint32_t DateWord(const SYSTEMTIME& t) { return uint32_t(t.wYear) << 16 | uint32_t(t.wMonth) << 8 | t.wDay; }
uint32_t TimeWord(const SYSTEMTIME& t) {
  return uint32_t(t.wHour) << 24 | uint32_t(t.wMinute) << 16 | uint32_t(t.wSecond) << 8;
}

uint32_t FormatWord(unsigned size_index, bool ntsc, unsigned codec_kind, bool key) {
  // Size index 2, NTSC, codec 1 and a key frame give 0x2111.
  return (size_index & 0xF) << 12 | (ntsc ? 1u : 0u) << 8 | (codec_kind & 0xF) << 4 | (key ? 1u : 0u);
}

uint32_t AudioRate(unsigned rate_index) {
  static constexpr uint32_t kRates[4] = {8000, 11025, 22050, 44100};
  return rate_index < 4 ? kRates[rate_index] : 0;
}

bool FrameSize(bool ntsc, unsigned size_index, int* width, int* height) {
  // On failure width and height are left as they were.
  if (size_index > 2) return false;
  const int full = ntsc ? 480 : 576;
  *width = size_index == 2 ? 352 : 704;
  *height = size_index == 0 ? full : full / 2;
  return true;
}

}  // namespace dvr::net
