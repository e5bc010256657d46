#include "connection.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dvr::server {

Connection::Connection(int fd, std::string address, uint16_t port, uint32_t payload_cap)
    : fd_(fd), address_(std::move(address)), port_(port), reader_(payload_cap) {}

Connection::~Connection() {
  if (fd_ >= 0) close(fd_);
}

bool Connection::Read(std::vector<net::NetReader::Message>* out) {
  uint8_t buf[16384];
  for (;;) {
    const ssize_t n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
    if (n > 0) {
      if (!reader_.Feed(buf, size_t(n), out)) return false;
      // A short read took all there was: the sockets are watched level-
      // triggered, so what comes later is reported again. Asking once more
      // would only hear "nothing yet", a system call for each request.
      if (size_t(n) < sizeof(buf)) return true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void Connection::Queue(net::NetHeader header, const void* payload, uint32_t length) {
  Chunk c;
  net::AppendMessage(&c.own, header, payload, length);
  queued_bytes_ += c.own.size();
  out_.push_back(std::move(c));
}

bool Connection::QueueShared(net::NetHeader header, SharedBytes payload, int stream, int limit, bool unbounded) {
  if (stream < 0 || stream >= 32 || queued_[stream] >= limit) return false;
  const uint32_t length = payload ? uint32_t(payload->size()) : 0;
  header.length = length;
  Chunk head;
  head.head = header;
  head.is_head = true;
  queued_bytes_ += sizeof(header) + length;
  ++queued_[stream];
  if (length == 0) head.stream = stream;
  out_.push_back(std::move(head));
  if (length == 0) return true;
  Chunk body;
  body.shared = std::move(payload);
  body.stream = stream;
  body.unbounded = unbounded;
  if (unbounded) unbounded_bytes_ += length;
  out_.push_back(std::move(body));
  return true;
}

// Everything queued goes out in one gathering write where the socket takes
// it: a header and its payload leave as one segment, not one each.
bool Connection::Flush() {
  constexpr size_t kMaxPieces = 64;
  while (!out_.empty()) {
    iovec pieces[kMaxPieces];
    size_t count = 0;
    for (auto it = out_.begin(); it != out_.end() && count < kMaxPieces; ++it, ++count) {
      pieces[count].iov_base = const_cast<uint8_t*>(it->data() + it->offset);
      pieces[count].iov_len = it->size() - it->offset;
    }
    msghdr m{};
    m.msg_iov = pieces;
    m.msg_iovlen = count;
    const ssize_t n = sendmsg(fd_, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    size_t offered = 0;
    for (size_t i = 0; i < count; ++i) offered += pieces[i].iov_len;
    Consume(size_t(n));
    if (size_t(n) < offered) return true;  // the socket is full
  }
  return true;
}

void Connection::Consume(size_t n) {
  queued_bytes_ -= n;
  while (n > 0) {
    Chunk& c = out_.front();
    const size_t take = std::min(n, c.size() - c.offset);
    c.offset += take;
    n -= take;
    if (c.unbounded) unbounded_bytes_ -= take;
    if (c.offset < c.size()) return;
    if (c.stream >= 0) --queued_[c.stream];
    out_.pop_front();
  }
}

}  // namespace dvr::server
