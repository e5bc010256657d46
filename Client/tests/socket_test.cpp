// The viewer's connection to a server: what the socket will not take at once
// waits in the output queue and goes out in order; past the queue's bound a
// send fails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "viewer/client_socket.h"

namespace dvr::client {
namespace {

using namespace net;

TEST(ClientSocket, SendsThatWouldBlockWaitInOrderUpToTheBound) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);

  ClientSocket c(kImagePayloadCap);
  ASSERT_EQ(c.Connect("127.0.0.1", ntohs(a.sin_port)), 0);
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  pollfd w{c.fd(), POLLOUT, 0};
  ASSERT_EQ(poll(&w, 1, 10000), 1);
  ASSERT_EQ(c.FinishConnect(), 0);

  // The peer reads nothing: sends fill the socket, then the queue, then fail.
  std::vector<uint8_t> payload(16384);
  uint32_t accepted = 0;
  bool queued = false;
  for (uint32_t n = 0; n < 2000; ++n) {
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(n + i);
    NetHeader h(NETCMD_LIVE);
    h.mask = n;
    if (!c.Send(h, payload.data(), uint32_t(payload.size()))) break;
    ++accepted;
    queued = queued || c.wantWrite();
  }
  EXPECT_TRUE(queued);
  ASSERT_LT(accepted, 2000u) << "the queue's bound refused a send";
  EXPECT_GT(accepted * (payload.size() + 64), kOutputQueueCap);

  // The peer reads: every accepted message arrives whole and in order.
  NetReader reader(1u << 20);
  std::vector<NetReader::Message> got;
  std::vector<uint8_t> buf(65536);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (got.size() < accepted && std::chrono::steady_clock::now() < deadline) {
    pollfd p[2] = {{c.fd(), short(c.wantWrite() ? POLLOUT : 0), 0}, {peer, POLLIN, 0}};
    poll(p, 2, 100);
    if (p[0].revents & POLLOUT) {
      ASSERT_TRUE(c.Flush());
    }
    if (p[1].revents & POLLIN) {
      const ssize_t n = recv(peer, buf.data(), buf.size(), 0);
      ASSERT_GT(n, 0);
      ASSERT_TRUE(reader.Feed(buf.data(), size_t(n), &got));
    }
  }
  ASSERT_EQ(got.size(), accepted);
  EXPECT_FALSE(c.wantWrite());
  for (uint32_t n = 0; n < accepted; ++n) {
    ASSERT_EQ(got[n].header.mask, n);
    ASSERT_EQ(got[n].payload.size(), payload.size());
    EXPECT_EQ(got[n].payload[100], uint8_t(n + 100)) << n;
  }
  close(peer);
  close(listener);
}

}  // namespace
}  // namespace dvr::client
