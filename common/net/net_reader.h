#pragma once
// Cuts a received byte stream into messages: a 64-byte header, then the payload
// it announces. Bytes may arrive in any chunks; a header split across reads is
// put together. A header with wrong magics is dropped and the next 64 bytes are
// read as the next header. Payload lengths above the cap, or too many bad
// headers in a row, make the stream broken: the owner closes the connection.
// The payload buffer grows as its bytes arrive, not at the announcement.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/net_header.h"

namespace dvr::net {

class NetReader {
 public:
  struct Message {
    NetHeader header;
    std::vector<uint8_t> payload;
  };

  explicit NetReader(uint32_t payload_cap, int bad_header_limit = 8)
      : cap_(payload_cap), bad_limit_(bad_header_limit) {}

  // Takes `n` received bytes; completed messages are appended to `out`.
  // Returns false once the stream is broken (nothing more is read after that).
  bool Feed(const uint8_t* data, size_t n, std::vector<Message>* out);
  // Takes back a payload buffer its owner is done with: the next payloads
  // are read into such buffers, so a steady stream allocates none. A few are
  // kept, none larger than kSpareCapacity.
  void GiveBack(std::vector<uint8_t>&& buffer);
  bool broken() const { return broken_; }
  int dropped_headers() const { return dropped_; }

 private:
  uint32_t cap_;
  int bad_limit_;
  int bad_in_row_ = 0;
  int dropped_ = 0;
  bool broken_ = false;
  uint8_t head_[64];
  size_t head_have_ = 0;
  bool in_payload_ = false;
  Message current_;
  size_t payload_want_ = 0;
  std::vector<std::vector<uint8_t>> spare_;
  static constexpr size_t kFirstReserve = 64 * 1024;
  static constexpr size_t kSpares = 4;
  static constexpr size_t kSpareCapacity = 1024 * 1024;
};

// Appends one message as it goes on the wire: header (length word set) then payload.
void AppendMessage(std::vector<uint8_t>* out, NetHeader header, const void* payload, uint32_t length);

}  // namespace dvr::net
