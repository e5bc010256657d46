#pragma once
// Cuts the bytes a modem port receives into the modem's result words and the
// link's frames. Text is what does not start with STX: it is scanned line by
// line (a line ends at CR or LF; the unfinished last line is scanned too) and
// a line that holds a word is consumed. Frames are never scanned for words.
// A frame is complete at its kind's length (data blocks: 14 + escaped length
// + 2) and must end in 03 0A; an STX that starts no valid frame is dropped
// and the scan goes on at the next STX. Every frame of one read is returned.
// A frame still incomplete is broken when the modem has ended the call inside
// it (its "NO CARRIER" line lies where the frame's bytes should be): a data
// block by a raw LF in its data (escaped data never holds one), a fixed-length
// frame by the whole result line "\r\nNO CARRIER\r\n". The frame is dropped up
// to that line, which is then scanned as text.
// The buffer never holds more than its capacity: an overfull one drops up to
// the next STX (or everything).
//
// The status byte is not judged here: the receiver reads it from the frame.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/modem_frame.h"

namespace dvr::net {

struct ModemItem {
  enum class Type : uint8_t { kWord, kFrame };
  Type type = Type::kWord;
  int word = -1;               // kWord: its code (modem_words.h)
  ModemKind kind{};            // kFrame: its kind
  std::vector<uint8_t> bytes;  // kFrame: the whole frame, STX to LF
};

class ModemSplitter {
 public:
  // `from`: the sender whose frames are taken (kFromViewer on the server,
  // kFromServer on the viewer). The capacity is raised to that side's
  // largest frame.
  ModemSplitter(uint8_t from, size_t capacity);

  // The viewer's own echoes (codes 12 and 13); empty texts never match.
  void SetEchoWords(std::string init, std::string phone);
  void Feed(std::span<const uint8_t> data, std::vector<ModemItem>* out);
  // Forgets everything held (at a carrier change).
  void Reset() {
    buf_.clear();
    checked_ = 0;
  }

  size_t buffered() const { return buf_.size(); }
  size_t capacity() const { return capacity_; }
  uint64_t dropped() const { return dropped_; }

 private:
  void Process(std::vector<ModemItem>* out);
  // A frame at the start of the buffer: its length, 0 while it may still
  // complete, -1 when the STX starts no frame.
  long FrameLength(const ModemKindInfo** info) const;
  // For an incomplete frame of `info`'s kind: the bytes to drop when the
  // modem's result broke it (through the result line's leading LF), else 0.
  size_t BrokenThrough(const ModemKindInfo& info);
  // Scans the text at the start; returns the bytes consumed.
  size_t ScanText(std::vector<ModemItem>* out);
  void Drop(size_t n);     // thrown away
  void Consume(size_t n);  // taken
  void DropToNextStx();

  uint8_t from_;
  size_t capacity_;
  std::string init_echo_, phone_echo_;
  std::vector<uint8_t> buf_;
  size_t checked_ = 0;  // bytes of the incomplete frame at the front looked at for a break
  uint64_t dropped_ = 0;
};

}  // namespace dvr::net
