#pragma once
// The reader family: one member per input syntax, each parsing sequence,
// picture and macroblock units into the shared records. Every parse saves the
// bit position first and restores it when it answers "need more data" (2) or
// "start code not here" (5), so a caller can move on and try again.
#include <cstdint>

#include "codec/bit_reader.h"
#include "codec/bitstream_records.h"

namespace dvr::usb {

class CBitstreamReader {
 public:
  CBitstreamReader(FormatBlock* format, PictureRecord* picture, CoefficientRecord* coefficients)
      : format_(format), picture_(picture), coefficients_(coefficients) {}
  CBitstreamReader(const CBitstreamReader&) = delete;
  CBitstreamReader& operator=(const CBitstreamReader&) = delete;

  // Operations in the family's slot order.
  virtual void Release() { delete this; }
  // Binds `length` bytes at `data`; nothing past them is ever read.
  virtual void SetInput(const std::uint8_t* data, std::uint32_t length);
  virtual std::uint32_t ParseSequenceHeader(std::uint32_t* bits);
  virtual std::uint32_t ParseSecondHeader(std::uint32_t* bits, StreamText* text);
  virtual std::uint32_t ParsePictureHeader(std::uint32_t* bits) = 0;
  virtual std::uint32_t AlignAndTell(std::uint32_t* bits);
  // Reads one macroblock into `record` and the coefficient record; returns
  // the bits consumed afterwards. A macroblock that breaks the syntax marks
  // the reader damaged (Damaged()).
  virtual std::uint32_t ParseMacroblock(const MacroblockContext& context, MacroblockRecord* record) = 0;

 protected:
  virtual ~CBitstreamReader() = default;

 public:
  virtual std::uint32_t ParseSequenceEnd(std::uint32_t* bits);

  // True once the bound picture broke its syntax or was read past its end.
  bool Damaged() const { return damaged_ || bits_.Overran(); }
  std::uint32_t Consumed() const { return bits_.Consumed(); }
  // The next 32 input bits, not consumed.
  std::uint32_t PeekWord() const { return bits_.Peek(32); }

 protected:
  // The rollback protocol of every parse.
  void SavePosition() { saved_ = bits_.Save(); }
  std::uint32_t RollBack(std::uint32_t* bits, std::uint32_t result) {
    bits_.Restore(saved_);
    if (bits) *bits = bits_.Consumed();
    return result;
  }
  std::uint32_t Done(std::uint32_t* bits) {
    if (bits) *bits = bits_.Consumed();
    return kParseDone;
  }
  void MarkDamaged() { damaged_ = true; }

  BitReader bits_;
  BitReader::State saved_{};
  bool damaged_ = false;
  FormatBlock* format_;
  PictureRecord* picture_;
  CoefficientRecord* coefficients_;
};

// Creates the reader of the format block's code byte (taken as a signed
// byte): codes 0-4 their own syntax's reader, every other value the raw
// reader. Returns 2 when an argument is null (the reader pointer
// untouched); else 0, with a null reader when it could not be allocated.
std::uint32_t CreateBitstreamReader(CBitstreamReader** out, FormatBlock* format, PictureRecord* picture,
                                    CoefficientRecord* coefficients);

}  // namespace dvr::usb
