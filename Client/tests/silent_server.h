#pragma once
// A server that never answers a connect: a loopback listening socket whose
// queue of connections is full (one connection it never accepts), so the
// system drops every further connection request and the connect waits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace dvr::client::test {

class SilentServer {
 public:
  SilentServer() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listening_, 0) != 0 ||
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&a), &n) != 0 ||
        ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() {
    ::close(filler_);
    ::close(listening_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  // 0 when the socket could not be set up.
  uint16_t port() const { return port_; }

 private:
  int listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  uint16_t port_ = 0;
};

}  // namespace dvr::client::test
