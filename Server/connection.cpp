#include "connection.h"

#include <sys/socket.h>
#include <unistd.h>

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
  const auto* h = reinterpret_cast<const uint8_t*>(&header);
  head.own.assign(h, h + sizeof(header));
  queued_bytes_ += head.own.size() + length;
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

bool Connection::Flush() {
  while (!out_.empty()) {
    Chunk& c = out_.front();
    const ssize_t n = send(fd_, c.data() + c.offset, c.size() - c.offset, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    c.offset += size_t(n);
    queued_bytes_ -= size_t(n);
    if (c.unbounded) unbounded_bytes_ -= size_t(n);
    if (c.offset < c.size()) return true;  // the socket is full
    if (c.stream >= 0) --queued_[c.stream];
    out_.pop_front();
  }
  return true;
}

}  // namespace dvr::server
