/*
 * Tests whether a host accepts a TCP connection by starting a non-blocking connect and waiting for
 * its outcome until a deadline.
 */
#include "viewer/tcp_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "base/unique_fd.h"

namespace dvr::client {

Status ProbeTcpHost(const std::string& address, uint16_t port, int timeoutMs) {
  const Status refused = Status::Error("IP " + address + " Connect Error");
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // Only a dotted address: a host name is never looked up here.
  if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return refused;
  // Non-blocking, so that connect returns at once and the wait is bounded by poll instead of the
  // system's own connect timeout.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return Status::Error("Sock Create Error");
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return Status::Ok();
  if (errno != EINPROGRESS) return refused;
  // A fixed end keeps interrupted waits from starting over: a signal 1500 ms into 4000 leaves 2500
  // for the next poll.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() < 0) return refused;
    pollfd p{fd.get(), POLLOUT, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return refused;
    int error = 0;
    socklen_t len = sizeof error;
    // A failed connect makes the socket writable too, so only SO_ERROR being 0 means that it
    // opened.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return refused;
    return Status::Ok();
  }
}

}  // namespace dvr::client
