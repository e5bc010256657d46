#include "testing/free_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>

namespace dvr::testing {
namespace {

// The first port the kernel hands to outgoing connections.
uint32_t FirstOutgoingPort() {
  uint32_t low = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
  return low > 2048 ? low : 32768;
}

bool Free(uint32_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return free;
}

// Ports this process handed out, each held by a socket bound to a name of
// its own in the abstract namespace: the kernel lets the names go when the
// process ends, however it ends, and leaves no file behind. Tests run one
// after another in a process, so only the latest claims matter.
class PortClaims {
 public:
  static PortClaims& Of() {
    static PortClaims claims;
    return claims;
  }
  // Claims P and P + 1 when both are free and nobody else's claim, else
  // neither.
  bool ClaimFreePair(uint32_t port) {
    std::lock_guard<std::mutex> g(mu_);
    const int first = Claim(port);
    if (first < 0) return false;
    const int second = Claim(port + 1);
    if (second < 0 || !Free(port) || !Free(port + 1)) {
      ::close(first);
      if (second >= 0) ::close(second);
      return false;
    }
    held_.push_back(first);
    held_.push_back(second);
    while (held_.size() > kKept) {
      ::close(held_.front());
      held_.pop_front();
    }
    return true;
  }

 private:
  static constexpr size_t kKept = 64;
  static int Claim(uint32_t port) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string name = "dvr-test-port-" + std::to_string(::getuid()) + "-" + std::to_string(port);
    std::memcpy(a.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), size) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  std::mutex mu_;
  std::deque<int> held_;
};

}  // namespace

uint32_t FreePortPair() {
  const uint32_t high = FirstOutgoingPort() - 2;  // P + 1 stays below it
  const uint32_t low = high > 12000 ? high - 10000 : 1024;
  std::mt19937 pick{std::random_device{}()};
  std::uniform_int_distribution<uint32_t> in_range(low, high);
  PortClaims& claims = PortClaims::Of();
  for (int attempt = 0; attempt < 200; ++attempt) {
    const uint32_t port = in_range(pick);
    if (claims.ClaimFreePair(port)) return port;
  }
  return 0;
}

uint32_t StartOnFreePortPair(const std::function<PortStart(uint32_t port)>& start, uint32_t picked) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const uint32_t port = attempt == 0 && picked != 0 ? picked : FreePortPair();
    if (port == 0) return 0;
    switch (start(port)) {
      case PortStart::kStarted: return port;
      case PortStart::kFailed: return 0;
      case PortStart::kTaken: break;
    }
  }
  return 0;
}

bool PortTaken(const std::string& message) { return message.find("already in use") != std::string::npos; }

}  // namespace dvr::testing
