#include "login_check.h"

#include <algorithm>
#include <cstdint>

namespace dvr::server {

namespace {

// The text of a 16-byte field, zero-padded after its first zero. A stored
// field holds at most 15 characters, so its last byte is forced to zero.
void Normalise(const char* in, bool stored, uint8_t (&out)[16]) {
  bool ended = false;
  for (int i = 0; i < 16; ++i) {
    ended = ended || in[i] == 0 || (stored && i == 15);
    out[i] = ended ? 0 : uint8_t(in[i]);
  }
}

// 1 when equal; the time does not depend on where they differ.
uint8_t Equal(const uint8_t (&a)[16], const uint8_t (&b)[16]) {
  uint8_t diff = 0;
  for (int i = 0; i < 16; ++i) diff |= a[i] ^ b[i];
  return uint8_t(1 & ((uint32_t(diff) - 1) >> 8));
}

}  // namespace

bool MatchAdminAccount(const AccountTable& table, const char (&id)[16], const char (&password)[16]) {
  uint8_t given_id[16], given_pw[16];
  Normalise(id, false, given_id);
  Normalise(password, false, given_pw);
  uint8_t found = 0;
  for (int r = 0; r < AccountTable::kRows; ++r) {
    uint8_t row_id[16], row_pw[16];
    Normalise(table.id[r], true, row_id);
    Normalise(table.password[r], true, row_pw);
    // A row missing its ID or its password never matches.
    const uint8_t non_empty = uint8_t(row_id[0] != 0 && row_pw[0] != 0);
    found |= Equal(given_id, row_id) & Equal(given_pw, row_pw) & non_empty;
  }
  return found != 0 && given_id[0] != 0 && given_pw[0] != 0;
}

}  // namespace dvr::server

namespace dvr::server {

namespace {

int64_t RefusalDelayMs(int count) { return std::min<int64_t>(4000, int64_t(250) << std::min(count - 1, 5)); }

}  // namespace

bool LoginThrottle::Blocked(const std::string& address, int64_t now_ms) const {
  auto it = peers_.find(address);
  return it != peers_.end() && now_ms < it->second.until_ms;
}

int64_t LoginThrottle::Refuse(const std::string& address, int64_t now_ms) {
  if (peers_.size() > kPeersBeforePrune) {
    // Many peers: forget those whose refusals are long past.
    std::erase_if(peers_, [&](const auto& e) { return now_ms - e.second.last_ms > kMemoryMs; });
  }
  Refusals& r = peers_[address];
  if (now_ms - r.last_ms > kMemoryMs) r.count = 0;
  ++r.count;
  r.last_ms = now_ms;
  r.until_ms = now_ms + RefusalDelayMs(r.count);
  return r.until_ms;
}

}  // namespace dvr::server
