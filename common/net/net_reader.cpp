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
        if (++bad_in_row_ >= bad_limit_) broken_ = true;
        continue;
      }
      bad_in_row_ = 0;
      const uint32_t len = current_.header.length;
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
      current_.payload.resize(len);
      payload_have_ = 0;
      in_payload_ = true;
    } else {
      const size_t take = std::min(n, current_.payload.size() - payload_have_);
      std::memcpy(current_.payload.data() + payload_have_, data, take);
      payload_have_ += take;
      data += take;
      n -= take;
      if (payload_have_ == current_.payload.size()) {
        in_payload_ = false;
        out->push_back(std::move(current_));
        current_ = Message{};
      }
    }
  }
  return !broken_;
}

void AppendMessage(std::vector<uint8_t>* out, NetHeader header, const void* payload, uint32_t length) {
  header.length = length;
  const auto* h = reinterpret_cast<const uint8_t*>(&header);
  out->insert(out->end(), h, h + sizeof(header));
  if (length) {
    const auto* p = static_cast<const uint8_t*>(payload);
    out->insert(out->end(), p, p + length);
  }
}

}  // namespace dvr::net
