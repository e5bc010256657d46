#pragma once
// Reader of the chip's raw syntax. It keeps the output format code (the low
// six bits of the format block's code), for which the chip shaped its
// pictures: it decides how chroma vectors are derived, how intra DC bytes
// are read, what the DC words of predicted macroblocks hold, and whether the
// coefficients are handed over coded (pass-through, code 5).
#include "codec/bitstream_reader.h"

namespace dvr::usb {

class CRawReader final : public CBitstreamReader {
 public:
  // Replaces the format block's unset byte fields by the raw syntax's
  // defaults.
  CRawReader(FormatBlock* format, PictureRecord* picture, CoefficientRecord* coefficients);

  std::uint32_t ParseSequenceHeader(std::uint32_t* bits) override;
  std::uint32_t ParseSecondHeader(std::uint32_t* bits, StreamText* text) override;
  std::uint32_t ParsePictureHeader(std::uint32_t* bits) override;
  std::uint32_t ParseMacroblock(const MacroblockContext& context, MacroblockRecord* record) override;

  int OutputCode() const { return outputCode_; }

 private:
  ~CRawReader() override = default;
  std::uint32_t ParseHeader(std::uint32_t startCode, std::uint32_t* bits);
  void ReadPredicted(MacroblockRecord* r);
  void ReadIntra(MacroblockRecord* r);
  // Decodes the codes of one block up to its end; false when they break the
  // syntax (an invalid code, more than 64 pairs, positions past the block).
  bool ReadBlock(int block, bool intra, std::uint32_t* codeBits);

  int outputCode_;
};

// Chroma vector the raw reader derives from luma vector v for output code `code`.
int RawChromaVector(int v, int code);
// Intra DC level of a raw DC byte for output code `code`.
int RawDcLevel(std::uint8_t byte, int code);

// Frame-rate field limits a raw header must meet to be taken (1 to 120
// pictures a second, in units of 1/1001); its size must be 1..kMaxSizeMb.
inline constexpr std::uint32_t kMinRateField = 1001;
inline constexpr std::uint32_t kMaxRateField = 120 * 1001;

}  // namespace dvr::usb
