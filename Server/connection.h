#pragma once
// One viewer connection: a non-blocking TCP socket, the message reader and an
// output queue. Encoded frames are shared between the queues of all viewers;
// each queue holds a bounded number of frames per camera.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "net/net_header.h"
#include "net/net_reader.h"

namespace dvr::server {

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

class Connection {
 public:
  Connection(int fd, std::string address, uint16_t port, uint32_t payload_cap);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }
  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }

  // Reads what has arrived. False when the peer closed, the read failed or
  // the stream is broken (bad headers, payload over the cap).
  bool Read(std::vector<net::NetReader::Message>* out);

  // Queues a whole message (header + copied payload).
  void Queue(net::NetHeader header, const void* payload, uint32_t length);
  // Queues a message whose payload is shared; `stream` (0-31) counts it in
  // that stream's bound. False, and nothing queued, when the stream already
  // holds `limit` messages. An `unbounded` payload (an index list, sent
  // whole whatever its size) is left out of bounded_bytes().
  bool QueueShared(net::NetHeader header, SharedBytes payload, int stream, int limit, bool unbounded = false);
  int queued_in(int stream) const { return queued_[stream]; }
  size_t queued_bytes() const { return queued_bytes_; }
  size_t bounded_bytes() const { return queued_bytes_ - unbounded_bytes_; }
  bool has_output() const { return !out_.empty(); }

  // Writes as much as the socket takes. False on a write error.
  bool Flush();

 private:
  // A queued piece of output: a header held in place (no allocation per
  // message), a copied message, or a shared payload.
  struct Chunk {
    std::vector<uint8_t> own;
    SharedBytes shared;
    net::NetHeader head{};
    bool is_head = false;
    size_t offset = 0;
    int stream = -1;  // set on the chunk that ends a counted message
    bool unbounded = false;
    size_t size() const { return is_head ? sizeof(head) : shared ? shared->size() : own.size(); }
    const uint8_t* data() const {
      return is_head ? reinterpret_cast<const uint8_t*>(&head) : shared ? shared->data() : own.data();
    }
  };
  // Takes `n` bytes written off the front of the queue.
  void Consume(size_t n);

  int fd_;
  std::string address_;
  uint16_t port_;
  net::NetReader reader_;
  std::deque<Chunk> out_;
  size_t queued_bytes_ = 0;
  size_t unbounded_bytes_ = 0;
  int queued_[32] = {};
};

}  // namespace dvr::server
