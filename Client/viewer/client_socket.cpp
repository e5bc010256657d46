/*
 * Carries messages over one non-blocking TCP connection. Connect starts the attempt and
 * FinishConnect settles it once the socket is writable; Send refuses to work before that. What the
 * socket does not take goes to a queue that Flush empties in order, while Read feeds arriving
 * bytes to the message reader.
 */
#include "viewer/client_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace dvr::client {
namespace {
// Bad headers are dropped one by one and never close the connection.
constexpr int kNoBadHeaderLimit = INT_MAX;
// Bytes read per readiness, so one busy server cannot hold the loop.
constexpr size_t kReadBudget = 512 * 1024;
}  // namespace

ClientSocket::ClientSocket(uint32_t payloadCap) : reader_(payloadCap, kNoBadHeaderLimit) {}

ClientSocket::~ClientSocket() {
  if (fd_ >= 0) ::close(fd_);
}

int ClientSocket::Connect(const std::string& host, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // inet_pton takes numeric addresses only, so a host name fails here and no lookup can block the
  // caller.
  if (port == 0 || ::inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) return EINVAL;
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return errno;
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    connected_ = true;
    return 0;
  }
  if (errno != EINPROGRESS) return errno;
  connecting_ = true;
  return 0;
}

int ClientSocket::FinishConnect() {
  if (!connecting_) return connected_ ? 0 : ENOTCONN;
  int err = 0;
  socklen_t len = sizeof err;
  // A non-blocking connect leaves its outcome in SO_ERROR; being writable alone does not mean it
  // succeeded.
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  connecting_ = false;
  connected_ = err == 0;
  return err;
}

bool ClientSocket::Send(const net::NetHeader& header, const void* payload, uint32_t length) {
  if (!connected_) return false;
  message_.clear();
  net::AppendMessage(&message_, header, payload, length);
  size_t sent = 0;
  // With nothing waiting the message goes straight out; only a rest is queued.
  while (out_.empty() && sent < message_.size()) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = ::send(fd_, message_.data() + sent, message_.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  if (sent == message_.size()) return true;
  const size_t rest = message_.size() - sent;
  // Part of the message may already be out by now, so after false the caller must give the
  // connection up: the stream would go on mid-message.
  if (outBytes_ + rest > kOutputQueueCap) return false;
  outBytes_ += rest;
  out_.emplace_back(message_.begin() + static_cast<std::ptrdiff_t>(sent), message_.end());
  return Flush();
}

bool ClientSocket::Flush() {
  while (!out_.empty()) {
    const std::vector<uint8_t>& chunk = out_.front();
    const ssize_t n = ::send(fd_, chunk.data() + outOffset_, chunk.size() - outOffset_, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;  // the rest waits
      if (errno == EINTR) continue;
      return false;
    }
    outOffset_ += static_cast<size_t>(n);
    if (outOffset_ == chunk.size()) {
      // A chunk counts in full until its last byte is sent: one of 300,000 bytes with 200,000 sent
      // still takes 300,000 of the cap.
      outBytes_ -= chunk.size();
      out_.pop_front();
      outOffset_ = 0;
    }
  }
  return true;
}

bool ClientSocket::PeerClosed() const {
  if (fd_ < 0) return true;
  // A zero timeout makes this a look at the state without waiting, and no bytes are taken from the
  // socket.
  pollfd p{fd_, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

ClientSocket::ReadResult ClientSocket::Read(std::vector<net::NetReader::Message>* out, int* error) {
  uint8_t buf[65536];
  size_t total = 0;
  // The budget is checked before each read, so eight full buffers of 65,536 bytes use it up and
  // the rest waits for the next call.
  while (total < kReadBudget) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // Messages completed earlier in this call are already in `out`, so the caller should handle
    // them even when the result is not kOk.
    if (n == 0) return ReadResult::kClosed;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return ReadResult::kError;
    }
    total += static_cast<size_t>(n);
    if (!reader_.Feed(buf, static_cast<size_t>(n), out)) return ReadResult::kBroken;
    // A short read emptied the socket: whatever comes next makes it readable
    // again, so no further call is spent to hear that nothing is there.
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  return ReadResult::kOk;
}

}  // namespace dvr::client
