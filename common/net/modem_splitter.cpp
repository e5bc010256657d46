/*
 * Received bytes go through one buffer: Feed fills it up to the capacity, then Process takes items
 * off its front until what remains is incomplete. Bytes ahead of an STX go to ScanText; an STX
 * goes to FrameLength, and while a frame waits for more bytes BrokenThrough looks for the end of
 * the call inside it. Items come out in arrival order, and unfinished input stays for the next
 * Feed.
 */
#include "net/modem_splitter.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "net/modem_words.h"

namespace dvr::net {

// A capacity below the largest frame would fill up before that frame completes, and the frame
// would be dropped. The floor is 14 + 8192 + 2 = 8208 bytes for server frames and 27, the login
// frame, for viewer frames.
ModemSplitter::ModemSplitter(uint8_t from, size_t capacity)
    : from_(from), capacity_(std::max(capacity, from == kFromServer ? kModemMaxBlockFrame : size_t{27})) {
  buf_.reserve(std::min(capacity_, size_t{1} << 16));
}

void ModemSplitter::SetEchoWords(std::string init, std::string phone) {
  init_echo_ = std::move(init);
  phone_echo_ = std::move(phone);
}

void ModemSplitter::Feed(std::span<const uint8_t> data, std::vector<ModemItem>* out) {
  while (!data.empty()) {
    const size_t room = capacity_ - buf_.size();
    // Process has left a full buffer with nothing complete in it. Dropping frees at least one
    // byte, so the loop moves on.
    if (room == 0) {
      DropToNextStx();
      continue;
    }
    const size_t take = std::min(room, data.size());
    buf_.insert(buf_.end(), data.begin(), data.begin() + take);
    data = data.subspan(take);
    Process(out);
  }
}

void ModemSplitter::Drop(size_t n) {
  n = std::min(n, buf_.size());
  Consume(n);
  dropped_ += n;
}

void ModemSplitter::Consume(size_t n) {
  buf_.erase(buf_.begin(), buf_.begin() + long(n));
  // checked_ counts from the front of the buffer, so it is stale once the front moves.
  checked_ = 0;
}

void ModemSplitter::DropToNextStx() {
  // The search skips byte 0, which may be the very STX that failed to complete.
  auto next = std::find(buf_.begin() + (buf_.empty() ? 0 : 1), buf_.end(), kModemStx);
  Drop(size_t(next - buf_.begin()));
}

long ModemSplitter::FrameLength(const ModemKindInfo** info) const {
  if (buf_.size() >= 2 && buf_[1] != from_) return -1;
  if (buf_.size() < 5) return 0;
  *info = FindModemKind(from_, &buf_[2]);
  if (!*info) return -1;
  size_t length = (*info)->length;
  if (length == 0) {  // a data block: its head gives the escaped length
    if (buf_.size() < kModemBlockHead) return 0;
    uint32_t escaped;
    std::memcpy(&escaped, &buf_[10], 4);
    // This bound keeps the frame within the capacity and stops a damaged length from waiting for
    // data that will not come.
    if (escaped > kModemMaxEscaped) return -1;
    length = kModemBlockHead + escaped + 2;
  }
  if (buf_.size() < length) return 0;
  if (buf_[length - 2] != kModemEtx || buf_[length - 1] != kModemLf) return -1;
  return long(length);
}

size_t ModemSplitter::BrokenThrough(const ModemKindInfo& info) {
  // Bytes looked at before are not looked at again (a block arrives in many reads).
  const size_t from = checked_;
  checked_ = buf_.size();
  if (info.length == 0) {
    if (buf_.size() <= kModemBlockHead) return 0;
    // The search starts behind the head, whose raw number and length may hold 0A. The frame is
    // incomplete, so its own closing LF has not arrived and an LF found here is foreign.
    const auto lf = std::find(buf_.begin() + long(std::max(from, kModemBlockHead)), buf_.end(), kModemLf);
    return lf == buf_.end() ? 0 : size_t(lf - buf_.begin()) + 1;
  }
  // Valid fields never hold this line; only the login's ID and password are
  // text, and the viewer's ID boxes take no line breaks.
  static constexpr std::string_view kDrop = "\r\nNO CARRIER\r\n";
  const std::string_view held(reinterpret_cast<const char*>(buf_.data()), buf_.size());
  // The search backs up 13 bytes, one less than the line, to find a line split between reads: with
  // 20 bytes checked it starts at 7. Returning at + 2 leaves "NO CARRIER" at the front for
  // ScanText.
  const size_t at = held.find(kDrop, std::max<size_t>(1, from >= kDrop.size() ? from - kDrop.size() + 1 : 0));
  return at == std::string_view::npos ? 0 : at + 2;
}

size_t ModemSplitter::ScanText(std::vector<ModemItem>* out) {
  const size_t end = size_t(std::find(buf_.begin(), buf_.end(), kModemStx) - buf_.begin());
  const std::string_view text(reinterpret_cast<const char*>(buf_.data()), end);
  size_t pos = 0;
  while (pos < end) {
    const size_t stop = text.find_first_of("\r\n", pos);
    const bool finished = stop != std::string_view::npos;
    const size_t line_end = finished ? stop : end;
    const int code = ScanModemWords(text.substr(pos, line_end - pos), init_echo_, phone_echo_);
    if (code >= 0) {
      ModemItem item;
      item.type = ModemItem::Type::kWord;
      item.word = code;
      out->push_back(std::move(item));
    }
    if (finished) {
      pos = stop + 1;
    } else if (code >= 0 || end < buf_.size()) {
      pos = end;  // a word was found, or an STX follows: the line cannot grow
    } else {
      // "NO CAR" stays in the buffer and is scanned again once "RIER" has arrived.
      break;  // the unfinished line may still become a word
    }
  }
  return pos;
}

void ModemSplitter::Process(std::vector<ModemItem>* out) {
  while (!buf_.empty()) {
    if (buf_[0] != kModemStx) {
      const size_t used = ScanText(out);
      if (used == 0) return;
      Consume(used);
      continue;
    }
    const ModemKindInfo* info = nullptr;
    const long length = FrameLength(&info);
    if (length == 0) {
      // info is still null while the type bytes are missing, so there is no kind to check for a
      // break.
      if (const size_t cut = info ? BrokenThrough(*info) : 0; cut > 0) {
        Drop(cut);
        continue;
      }
      return;  // wait for the rest
    }
    if (length < 0) {
      // Dropping the STX alone keeps the bytes behind it, which may hold a word or the next real
      // frame.
      Drop(1);
      continue;
    }
    ModemItem item;
    item.type = ModemItem::Type::kFrame;
    item.kind = info->kind;
    item.bytes.assign(buf_.begin(), buf_.begin() + length);
    out->push_back(std::move(item));
    Consume(size_t(length));
  }
}

}  // namespace dvr::net
