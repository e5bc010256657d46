#pragma once
// The motion JPEG writer (format code 8): every picture one baseline JPEG
// image (sequential Huffman coding, three components, 4:2:0) with the
// standard Huffman tables and one quantisation table, base x q / 8, the
// base being the MPEG default intra matrix or the stream's custom one.
#include "codec/bitstream_writer.h"

namespace dvr::usb {

class CJpegWriter final : public CBitstreamWriter {
 public:
  // The Huffman codes are built here, so that a stream whose sequence
  // header is suppressed (the device's) still has them.
  CJpegWriter(int type, FormatBlock* format, PictureRecord* picture, CoefficientRecord* coefficients);

  std::int32_t WriteSequenceHeader() override;
  // SOI, DQT, SOF0, DHT and SOS; the DC predictors restart.
  std::int32_t WritePictureHeader() override;
  // Zero bits to the byte boundary, then EOI.
  std::int32_t FinishPicture() override;
  std::int32_t WriteMacroblock(const MacroblockContext& context, const MacroblockRecord& record,
                               MacroblockIndexEntry* entry) override;

  // The picture's quantisation table in zigzag order, as the DQT carries it.
  void Table(int quantiser, std::uint8_t out[64]) const;

 private:
  ~CJpegWriter() override = default;
  struct Code {
    std::uint16_t code;
    std::uint8_t length;
  };
  // Entropy-coded bits, with a 00 behind every FF byte.
  void PutCoded(std::uint32_t value, int n);
  void PutSymbol(const Code* table, int symbol) { PutCoded(table[symbol].code, table[symbol].length); }
  void WriteBlock(int block, int dc, int component, bool coded);

  Code dcLuma_[12], dcChroma_[12], acLuma_[256], acChroma_[256];
  std::uint8_t base_[64];  // raster order
  int predictor_[3] = {0, 0, 0};
  std::uint64_t acc_ = 0;
  int accBits_ = 0;
  std::uint8_t runs_[64];
  std::int32_t levels_[64];
};

}  // namespace dvr::usb
