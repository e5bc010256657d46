#include "testing/free_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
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

}  // namespace

uint32_t FreePortPair() {
  const uint32_t high = FirstOutgoingPort() - 2;  // P + 1 stays below it
  const uint32_t low = high > 12000 ? high - 10000 : 1024;
  std::mt19937 pick{std::random_device{}()};
  std::uniform_int_distribution<uint32_t> in_range(low, high);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const uint32_t port = in_range(pick);
    if (Free(port) && Free(port + 1)) return port;
  }
  return 0;
}

}  // namespace dvr::testing
