#pragma once
// Writer of the chip's raw syntax, so that a stream set to any format code
// other than 0-5 and 8 hands its pictures on as the chip made them.
#include "codec/bitstream_writer.h"

namespace dvr::usb {

class CRawSyntaxWriter final : public CBitstreamWriter {
 public:
  CRawSyntaxWriter(int type, FormatBlock* format, PictureRecord* picture, CoefficientRecord* coefficients);

  std::int32_t WriteSequenceHeader() override;
  std::int32_t WriteSecondHeader(const StreamText* text) override;
  std::int32_t WritePictureHeader() override;
  // Every macroblock already ends on a 32-bit boundary: this only reports the
  // bits written (the picture's length).
  std::int32_t FinishPicture() override;
  std::int32_t WriteMacroblock(const MacroblockContext& context, const MacroblockRecord& record,
                               MacroblockIndexEntry* entry) override;

 private:
  ~CRawSyntaxWriter() override = default;
  void WriteHeader(std::uint32_t startCode);
  void WriteDcByte(std::int32_t dc);
  void WriteBlock(int block);

  int formatCode_;  // the output syntax the pictures are shaped for
};

// The frame-rate field of a raw header: the rate x 1001, truncated.
std::uint32_t RawRateField(double frameRate);

}  // namespace dvr::usb
