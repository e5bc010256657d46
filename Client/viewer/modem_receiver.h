#pragma once
// What the viewer makes of the bytes its modem port receives: the modem's
// result words, the server's replies and the payloads of its transfers,
// unescaped and reassembled block by block. It does no I/O: the link feeds
// it and carries out what it returns, in order (posting replies to the
// user-interface thread and answering the server).
//
// A transfer is a header frame (camera, total length, block count, stamp)
// and then its data blocks, each answered. A broken block (one out of turn,
// one whose data ends in a lone escape byte, or one that would pass the
// announced total) drops the transfer; the blocks the server still sends for
// it are answered and dropped, so the link keeps going.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/modem_frame.h"
#include "net/modem_splitter.h"

namespace dvr::client {

struct ModemReply {
  enum class Kind : uint8_t {
    kWord,         // `word`: a modem result
    kLogin,        // `accepted`
    kFrame,        // a frame transfer completed: `header`, `data`
    kIndexList,    // the index list completed: `data`
    kPlaybackEnd,  // the end of the recording: `header`
    kClose,        // the server's close reply
    kAnswer,       // the server waits for an answer (the queue's head or an acknowledgement)
    kBroken,       // a transfer was dropped
  };
  Kind kind = Kind::kWord;
  int word = -1;
  bool accepted = false;
  net::ModemFrame header{};
  std::vector<uint8_t> data;
};

class CModemReceiver {
 public:
  // The receive buffer holds at most this much unparsed input.
  static constexpr size_t kReceiveCapacity = 0x140000;

  CModemReceiver();
  // The echoes of the init text and the phone number (words 12 and 13).
  void SetEchoWords(const std::string& init, const std::string& phone);
  // Words are looked for always; frames are taken only while the carrier
  // is up (without it they are dropped).
  void Feed(std::span<const uint8_t> bytes, bool carrier, std::vector<ModemReply>* out);
  // Forgets the buffer and any transfer (at a carrier change).
  void Reset();
  // A transfer's header came and its data is not yet whole.
  bool transferInProgress() const { return inTransfer_; }
  uint64_t droppedBytes() const { return splitter_.dropped(); }

 private:
  void OnFrame(const net::ModemItem& item, std::vector<ModemReply>* out);
  void OnHeader(const net::ModemFrame& h, bool indexList, std::vector<ModemReply>* out);
  void OnBlock(const net::ModemItem& item, std::vector<ModemReply>* out);
  void DropTransfer(std::vector<ModemReply>* out);

  net::ModemSplitter splitter_;
  bool inTransfer_ = false;
  bool indexList_ = false;
  net::ModemFrame header_{};
  uint32_t nextBlock_ = 0;
  std::vector<uint8_t> data_;
};

}  // namespace dvr::client
