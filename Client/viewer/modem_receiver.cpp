#include "viewer/modem_receiver.h"

namespace dvr::client {

using namespace net;

CModemReceiver::CModemReceiver() : splitter_(kFromServer, kReceiveCapacity) {}

void CModemReceiver::SetEchoWords(const std::string& init, const std::string& phone) {
  splitter_.SetEchoWords(init, phone);
}

void CModemReceiver::Reset() {
  splitter_.Reset();
  inTransfer_ = false;
  data_.clear();
  data_.shrink_to_fit();
}

void CModemReceiver::Feed(std::span<const uint8_t> bytes, bool carrier, std::vector<ModemReply>* out) {
  std::vector<ModemItem> items;
  splitter_.Feed(bytes, &items);
  for (const ModemItem& item : items) {
    if (item.type == ModemItem::Type::kWord) {
      ModemReply r;
      r.kind = ModemReply::Kind::kWord;
      r.word = item.word;
      out->push_back(std::move(r));
    } else if (carrier) {
      OnFrame(item, out);
    }
  }
}

void CModemReceiver::OnFrame(const ModemItem& item, std::vector<ModemReply>* out) {
  if (IsDataBlock(item.kind)) {
    if (item.bytes.size() > 5 && item.bytes[5] == kModemAck) OnBlock(item, out);
    return;
  }
  if (item.bytes.size() != kModemHeaderBytes) return;
  const ModemFrame h = ReadModemFrame(item.bytes);
  // The login reply counts whatever its status; the others only with ACK.
  if (item.kind == ModemKind::kLoginReply) {
    ModemReply r;
    r.kind = ModemReply::Kind::kLogin;
    r.accepted = h.status == kModemAck;
    out->push_back(std::move(r));
    return;
  }
  if (h.status != kModemAck) return;
  switch (item.kind) {
    case ModemKind::kVideoHeader: OnHeader(h, false, out); break;
    case ModemKind::kIndexHeader: OnHeader(h, true, out); break;
    case ModemKind::kPlaybackEnd: {
      ModemReply r;
      r.kind = ModemReply::Kind::kPlaybackEnd;
      r.header = h;  // whether the record was recorded over
      out->push_back(std::move(r));
      break;
    }
    case ModemKind::kCloseReply: out->push_back({ModemReply::Kind::kClose}); break;
    default: break;
  }
}

void CModemReceiver::OnHeader(const ModemFrame& h, bool indexList, std::vector<ModemReply>* out) {
  // A header in the middle of a transfer starts a new one.
  inTransfer_ = false;
  data_.clear();
  if (h.length > kModemMaxPayload || h.blocks != ModemBlockCount(h.length)) {
    out->push_back({ModemReply::Kind::kBroken});
  } else if (h.length == 0 && indexList) {
    // An empty list has no blocks: it is whole with its header.
    ModemReply r;
    r.kind = ModemReply::Kind::kIndexList;
    r.header = h;
    out->push_back(std::move(r));
    return;
  } else if (h.length > 0) {
    inTransfer_ = true;
    indexList_ = indexList;
    header_ = h;
    nextBlock_ = 0;
    // The announced total is bounded above; the data is not moved as it grows.
    data_.reserve(h.length);
  }
  out->push_back({ModemReply::Kind::kAnswer});
}

void CModemReceiver::OnBlock(const ModemItem& item, std::vector<ModemReply>* out) {
  if (!inTransfer_) {
    // Left of a dropped transfer: answered so that the server goes on.
    out->push_back({ModemReply::Kind::kAnswer});
    return;
  }
  const bool listBlock = item.kind == ModemKind::kIndexBlock;
  if (listBlock != indexList_ || BlockNumber(item.bytes) != nextBlock_ ||
      !UnescapeModemData(BlockEscapedData(item.bytes), header_.length, &data_)) {
    DropTransfer(out);
    return;
  }
  ++nextBlock_;
  if (nextBlock_ < header_.blocks) {
    out->push_back({ModemReply::Kind::kAnswer});
    return;
  }
  if (data_.size() != header_.length) {
    DropTransfer(out);
    return;
  }
  ModemReply r;
  r.kind = indexList_ ? ModemReply::Kind::kIndexList : ModemReply::Kind::kFrame;
  r.header = header_;
  r.data = std::move(data_);
  data_ = {};
  inTransfer_ = false;
  out->push_back(std::move(r));
  // The last block of the index list is not answered: the server waits for
  // the viewer's next request.
  if (!indexList_) out->push_back({ModemReply::Kind::kAnswer});
}

void CModemReceiver::DropTransfer(std::vector<ModemReply>* out) {
  inTransfer_ = false;
  data_.clear();
  out->push_back({ModemReply::Kind::kBroken});
  out->push_back({ModemReply::Kind::kAnswer});
}

}  // namespace dvr::client
