#pragma once
// The writer family: one member per output syntax, each generating headers
// and macroblocks from the shared records. Every operation returns the bits
// written since the last SetOutput with a buffer (completed bytes only; bits
// still pending count after a flush). Nothing is written past the capacity
// given to SetOutput; Overflowed() then says the output is incomplete.
#include <cstdint>

#include "codec/bit_sink.h"
#include "codec/bitstream_records.h"

namespace dvr::usb {

class CBitstreamWriter {
 public:
  CBitstreamWriter(int type, FormatBlock* format, PictureRecord* picture, CoefficientRecord* coefficients)
      : type_(type), format_(format), picture_(picture), coefficients_(coefficients) {}
  CBitstreamWriter(const CBitstreamWriter&) = delete;
  CBitstreamWriter& operator=(const CBitstreamWriter&) = delete;

  // Operations in the family's slot order.
  virtual void Release() { delete this; }
  // Empties the accumulator; with a buffer, starts counting again at it and
  // bounds the output by `capacity` bytes. A null buffer keeps the position.
  virtual void SetOutput(std::uint8_t* buffer, std::uint32_t capacity) { out_.Bind(buffer, capacity); }
  virtual std::int32_t WriteSequenceHeader() { return Bits(); }
  virtual std::int32_t WriteSecondHeader(const StreamText* /*text*/) { return Bits(); }
  virtual std::int32_t WritePictureHeader() = 0;
  // Pads to a byte boundary and reports the bits written.
  virtual std::int32_t FinishPicture();
  virtual std::int32_t WriteSequenceEnd() { return Bits(); }
  virtual std::int32_t WriteMacroblock(const MacroblockContext& /*context*/, const MacroblockRecord& /*record*/,
                                       MacroblockIndexEntry* /*entry*/) {
    return Bits();
  }

 protected:
  virtual ~CBitstreamWriter() = default;

 public:
  int Type() const { return type_; }
  // Bits written since SetOutput, nothing added.
  std::int32_t BitsWritten() { return Bits(); }
  int Group() const { return group_; }
  bool Overflowed() const { return out_.Overflowed(); }

 protected:
  // Every operation ends here: completed bytes reach the caller's buffer.
  std::int32_t Bits() {
    out_.Flush();
    return static_cast<std::int32_t>(out_.BitsWritten());
  }
  // Opens an index entry at the current position.
  void BeginEntry(const MacroblockRecord& record, MacroblockIndexEntry* entry) const;
  void EndEntry(MacroblockIndexEntry* entry) const;

  BitSink out_;
  int type_;
  int group_ = 0;
  FormatBlock* format_;
  PictureRecord* picture_;
  CoefficientRecord* coefficients_;
};

// Creates the writer of `code`: 0 and 1 the MPEG-1 and MPEG-2 writers, 2
// H.261, 3 H.263, 4 and 5 the MPEG-4 writers, 8 motion JPEG, any other code
// the raw syntax writer. Returns 2 when `out` is null or no writer could be
// made, else 0.
std::uint32_t CreateBitstreamWriter(CBitstreamWriter** out, FormatBlock* format, PictureRecord* picture,
                                    CoefficientRecord* coefficients, std::int8_t code);

}  // namespace dvr::usb
