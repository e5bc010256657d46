#pragma once
// The H.263 reader (format code 3): baseline pictures as our writer writes
// them (no optional modes, a byte-aligned group-of-blocks header at every
// group after the first), one record per macroblock in raster order.
// Streams are outside input: every read is bounded by the input, source
// formats other than sub-QCIF to 4CIF and codes outside the tables are
// refused, and a block stops at 64 coefficients.
#include "codec/bitstream_reader.h"

namespace dvr::usb {

class CH263Reader final : public CBitstreamReader {
 public:
  CH263Reader(FormatBlock* format, PictureRecord* picture, CoefficientRecord* coefficients);

  // Learns the picture size from the next picture header and stays where it was.
  std::uint32_t ParseSequenceHeader(std::uint32_t* bits) override;
  std::uint32_t ParsePictureHeader(std::uint32_t* bits) override;
  std::uint32_t AlignAndTell(std::uint32_t* bits) override;
  std::uint32_t ParseMacroblock(const MacroblockContext& context, MacroblockRecord* record) override;
  std::uint32_t ParseSequenceEnd(std::uint32_t* bits) override;

 private:
  ~CH263Reader() override = default;
  void Align() {
    if (const int r = static_cast<int>(bits_.Consumed() % 8)) bits_.Skip(8 - r);
  }
  // Reads the picture start code and the source format; false (state as
  // read so far) when either is not what a picture header needs.
  std::uint32_t ReadSize(std::uint32_t* bits, bool probe);
  int ReadVectorDifference();
  bool ReadBlock(int block, bool intra);

  std::uint8_t quantiser_ = 1;
  bool groupStarted_ = false;
};

}  // namespace dvr::usb
