#pragma once
// The H.261 reader (format code 2) of the system's own dialect, as our
// writer writes it: groups of blocks of 11 x 3 macroblocks whose headers
// come, byte aligned, where their first macroblock does in raster order;
// every macroblock with a quantiser and a coded block pattern. One record
// per macroblock position in raster order, skipped ones included. Streams
// are outside input: every read is bounded by the input, codes outside the
// tables refuse the picture, and a block stops at 64 coefficients.
#include "codec/bitstream_reader.h"

namespace dvr::usb {

class CH261Reader final : public CBitstreamReader {
 public:
  CH261Reader(FormatBlock* format, PictureRecord* picture, CoefficientRecord* coefficients);

  void SetInput(const std::uint8_t* data, std::uint32_t length) override;
  // Learns the picture size from the first picture header, then starts the
  // input again at its first byte.
  std::uint32_t ParseSequenceHeader(std::uint32_t* bits) override;
  std::uint32_t ParsePictureHeader(std::uint32_t* bits) override;
  std::uint32_t AlignAndTell(std::uint32_t* bits) override;
  std::uint32_t ParseMacroblock(const MacroblockContext& context, MacroblockRecord* record) override;

 private:
  ~CH261Reader() override = default;
  void Align() {
    if (const int r = static_cast<int>(bits_.Consumed() % 8)) bits_.Skip(8 - r);
  }
  // The picture start code, temporal reference and type; a probe takes any
  // size, a picture only the stream's.
  std::uint32_t ReadHeader(std::uint32_t* bits, bool probe);
  int ReadVectorDifference();
  bool ReadBlock(int block, bool intra);
  void FillSkipped(MacroblockRecord* r);

  const std::uint8_t* inputStart_ = nullptr;
  std::uint32_t inputLength_ = 0;
  std::uint8_t quantiser_ = 1;
  bool groupStarted_ = false;
  std::uint8_t pendingSkip_[13];
};

}  // namespace dvr::usb
