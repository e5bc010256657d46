/*
 * Feed alternates between two states, filling head_ with 64 bytes and then current_.payload with
 * the announced length, and keeps both across calls. A finished message is moved to the output and
 * current_ starts afresh. Once broken_ is set, later input is ignored.
 */
#include "net/net_reader.h"

#include <algorithm>
#include <cstring>

namespace dvr::net {

bool NetReader::Feed(const uint8_t* data, size_t n, std::vector<Message>* out) {
  while (n > 0 && !broken_) {
    if (!in_payload_) {
      const size_t take = std::min(n, sizeof(head_) - head_have_);
      std::memcpy(head_ + head_have_, data, take);
      head_have_ += take;
      data += take;
      n -= take;
      if (head_have_ < sizeof(head_)) break;
      head_have_ = 0;
      std::memcpy(&current_.header, head_, sizeof(head_));
      if (!current_.header.Valid()) {
        ++dropped_;
        // A valid header resets this count, so the limit applies to bad headers in a row, while
        // dropped_ keeps the total.
        if (++bad_in_row_ >= bad_limit_) broken_ = true;
        continue;
      }
      bad_in_row_ = 0;
      const uint32_t len = current_.header.length;
      // The length is checked before any payload storage is prepared. Messages completed earlier
      // in the same call stay in out.
      if (len > cap_) {
        broken_ = true;
        break;
      }
      current_.payload.clear();
      if (len == 0) {
        out->push_back(std::move(current_));
        current_ = Message{};
        continue;
      }
      // The buffer grows with the bytes that arrive, so an announcement alone
      // never sizes a large block.
      if (!spare_.empty()) {
        // A returned buffer may still hold old bytes; clearing it keeps its capacity for reuse.
        current_.payload = std::move(spare_.back());
        spare_.pop_back();
        current_.payload.clear();
      }
      current_.payload.reserve(std::min<size_t>(len, kFirstReserve));
      payload_want_ = len;
      in_payload_ = true;
    } else {
      // Taking no more than the payload still lacks leaves the following bytes for the next
      // header.
      const size_t take = std::min(n, payload_want_ - current_.payload.size());
      current_.payload.insert(current_.payload.end(), data, data + take);
      data += take;
      n -= take;
      if (current_.payload.size() == payload_want_) {
        in_payload_ = false;
        out->push_back(std::move(current_));
        current_ = Message{};
      }
    }
  }
  return !broken_;
}

void NetReader::GiveBack(std::vector<uint8_t>&& buffer) {
  // Oversized buffers are freed by their owner, so one huge payload does not tie up memory here.
  if (buffer.capacity() == 0 || buffer.capacity() > kSpareCapacity) return;
  if (spare_.capacity() < kSpares) spare_.reserve(kSpares);
  if (spare_.size() < kSpares) spare_.push_back(std::move(buffer));
}

void AppendMessage(std::vector<uint8_t>* out, NetHeader header, const void* payload, uint32_t length) {
  // The header is a by-value copy, so the caller's length word stays unchanged. The payload may be
  // null when length is 0.
  header.length = length;
  const auto* h = reinterpret_cast<const uint8_t*>(&header);
  out->insert(out->end(), h, h + sizeof(header));
  if (length) {
    const auto* p = static_cast<const uint8_t*>(payload);
    out->insert(out->end(), p, p + length);
  }
}

}  // namespace dvr::net
