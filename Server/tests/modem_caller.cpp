/*
 * Plays the viewer's half of the dial-up exchange. Poll drains the port through the splitter into
 * modem words and frames, and OnFrame builds one transfer at a time from a header and its numbered
 * blocks, sending an acknowledgement to draw the next block.
 */
#include "modem_caller.h"

#include <algorithm>

namespace dvr::server::test {

using namespace dvr::net;

bool ModemCaller::Open(const std::string& device) {
  if (!port_.Open(device) || !port_.Apply({56000, 8, serial::Parity::None, 1})) return false;
  port_.SetWriteTimeouts({5, 1000});
  return true;
}

void ModemCaller::Say(const std::string& text) {
  port_.Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void ModemCaller::Send(const std::vector<uint8_t>& frame) { port_.Write(frame); }

bool ModemCaller::Heard(int code) const { return std::find(words.begin(), words.end(), code) != words.end(); }

void ModemCaller::Poll(int wait_ms) {
  if (!port_.is_open()) return;
  port_.Wait(-1, wait_ms);
  uint8_t buf[8192];
  for (;;) {
    const ssize_t n = port_.Read(buf);
    if (n <= 0) return;
    std::vector<ModemItem> items;
    splitter_.Feed({buf, size_t(n)}, &items);
    for (const ModemItem& item : items) {
      if (item.type == ModemItem::Type::kWord) {
        words.push_back(item.word);
        if (item.word == 3) current_.reset();  // NO CARRIER: the transfer is gone
      } else {
        OnFrame(item);
      }
    }
  }
}

void ModemCaller::OnFrame(const ModemItem& item) {
  frames.push_back(item.bytes);
  if (!IsDataBlock(item.kind)) {
    const ModemFrame h = ReadModemFrame(item.bytes);
    // A header without payload, such as a login reply, is complete by itself and gets no
    // acknowledgement.
    if (h.length == 0) {
      done.push_back({h, {}});
      return;
    }
    current_ = ModemTransfer{h, {}};
    next_block_ = 0;
    // Sent even when answer_blocks is false, so a stalled transfer still receives its first block.
    Send(ViewerFrame(ModemKind::kBlockAck));
    return;
  }
  ++blocks;
  // After a bad block current_ is empty, so later blocks also count as broken until a new header
  // arrives.
  if (!current_ || BlockNumber(item.bytes) != next_block_ ||
      !UnescapeModemData(BlockEscapedData(item.bytes), current_->header.length, &current_->payload)) {
    ++broken;
    current_.reset();
    return;
  }
  ++next_block_;
  // With 9000 bytes in three blocks, only block 2 brings the payload to the header's length.
  const bool last = current_->payload.size() == current_->header.length;
  if (last) {
    done.push_back(std::move(*current_));
    current_.reset();
    if (item.kind == ModemKind::kIndexBlock) return;  // the list's last block is not answered
  }
  if (answer_blocks) Send(ViewerFrame(ModemKind::kBlockAck));
}

}  // namespace dvr::server::test
