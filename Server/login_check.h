#pragma once
// The server's login checks: the account match, and the throttle that slows
// a peer down after refused logins.
#include <cstdint>
#include <map>
#include <string>

#include "server_settings.h"

namespace dvr::server {

// id and password: 16 received bytes each, read as text up to the first zero.
// The administrator pair of every row is compared in constant time over the
// whole table; empty IDs never match.
bool MatchAdminAccount(const AccountTable& table, const char (&id)[16], const char (&password)[16]);

// Refused logins per peer address. Each refusal is answered after a delay that
// grows with the peer's refusals of the last minute (250 ms doubling up to
// 4 s); until then the peer's further logins are refused unchecked, so it
// cannot try passwords on parallel connections without waiting.
class LoginThrottle {
 public:
  // True while the peer is waiting out a refusal.
  bool Blocked(const std::string& address, int64_t now_ms) const;
  // Counts a refusal; returns the time its answer is due.
  int64_t Refuse(const std::string& address, int64_t now_ms);
  // A login that succeeded clears the peer's record.
  void Forget(const std::string& address) { peers_.erase(address); }
  size_t peers() const { return peers_.size(); }

  static constexpr int64_t kMemoryMs = 60000;  // refusals counted this long
  static constexpr size_t kPeersBeforePrune = 1024;

 private:
  struct Refusals {
    int count = 0;
    int64_t last_ms = 0;
    int64_t until_ms = 0;
  };
  std::map<std::string, Refusals> peers_;
};

}  // namespace dvr::server
