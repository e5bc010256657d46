#pragma once
// The MPEG-4 Visual reader (format code 4): rectangular progressive layers
// as our MPEG-4 writer lays out its layer header, the group-of-VOP header
// with the private user data (stream text and parameter block), and I-, P-
// and B-VOPs, one record per macroblock in raster order. Vectors and intra
// DC values are predicted as the standard does; AC prediction is not
// applied (coefficients are kept as coded). Streams are outside input:
// every read is bounded by the input, codes outside the tables refuse the
// picture, and a block stops at 64 coefficients.
#include "codec/bitstream_reader.h"
#include "codec/mpeg4_anchor_skips.h"

namespace dvr::usb {

class CMpeg4VideoReader final : public CBitstreamReader {
 public:
  CMpeg4VideoReader(FormatBlock* format, PictureRecord* picture, CoefficientRecord* coefficients);

  std::uint32_t ParseSequenceHeader(std::uint32_t* bits) override;
  std::uint32_t ParseSecondHeader(std::uint32_t* bits, StreamText* text) override;
  std::uint32_t ParsePictureHeader(std::uint32_t* bits) override;
  // Aligns and skips one stuffing byte 0x7F.
  std::uint32_t AlignAndTell(std::uint32_t* bits) override;
  std::uint32_t ParseMacroblock(const MacroblockContext& context, MacroblockRecord* record) override;

 private:
  ~CMpeg4VideoReader() override = default;
  void Align() {
    if (const int r = static_cast<int>(bits_.Consumed() % 8)) bits_.Skip(8 - r);
  }
  void FillSkipped(MacroblockRecord* r, std::uint8_t flags);
  int ReadVectorDifference(int fcode);
  void ReadVectors(const MacroblockContext& ctx, MacroblockRecord* r);
  void ReadIntraDc(const MacroblockContext& ctx, MacroblockRecord* r, int block);
  bool ReadBlock(int block, bool intra);

  // Picture times: the layer's resolution and picture period (ticks of
  // 1/resolution s), and the whole seconds the pictures count from: the
  // group header sets them, every I or P picture moves them on by its
  // modulo_time_base, and B pictures count from the one before.
  std::uint32_t timeResolution_ = 30000;
  double picturePeriod_ = 1001;
  std::int64_t timeBase_ = 0, lastTimeBase_ = 0;

  int forwardCode_ = 1, backwardCode_ = 1;
  bool acPredFlag_ = false;
  std::uint8_t vopQuantiser_ = 1;
  int forward_[2] = {0, 0}, backward_[2] = {0, 0};
  CAnchorSkips anchorSkips_;  // standard signalling only
};

}  // namespace dvr::usb
