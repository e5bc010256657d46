#pragma once
// The MPEG-1 (format code 0) and MPEG-2 (code 1) video writers: progressive
// 4:2:0 frame pictures, one slice per macroblock row, from the records the
// stream's reader fills. MPEG-2 replaces the sequence header (adding its two
// extensions), the picture header (adding the picture coding extension) and
// the coefficient escape; the rest is shared.
#include "codec/bitstream_writer.h"

namespace dvr::usb {

class CMpeg12VideoWriter : public CBitstreamWriter {
 public:
  using CBitstreamWriter::CBitstreamWriter;

  std::int32_t WriteSequenceHeader() override;
  // Group of pictures header and the private parameter block (the text is
  // not written).
  std::int32_t WriteSecondHeader(const StreamText* text) override;
  std::int32_t WritePictureHeader() override;
  std::int32_t WriteSequenceEnd() override;
  std::int32_t WriteMacroblock(const MacroblockContext& context, const MacroblockRecord& record,
                               MacroblockIndexEntry* entry) override;
  // One coefficient: its table B.14 code (B.15 when `alternate`) and sign,
  // else the escape.
  void WriteCoefficient(int run, int level, bool alternate);
  // One block: an intra block's DC difference, its coefficients, and the
  // end of block when it has coefficients or is intra.
  void WriteBlock(bool intra, int block, int dc, int count, const std::uint8_t* runs, const std::int32_t* levels);

 protected:
  ~CMpeg12VideoWriter() override = default;
  virtual void WriteSequenceExtensions() {}
  // The bits behind vbv_delay up to the byte boundary, and any extension.
  virtual void WritePictureTail(int type) = 0;
  virtual void WriteEscapeLevel(int level) = 0;

 private:
  void WriteSlice(const MacroblockRecord& r);
  void WriteAddressIncrement();
  void WriteVector(int value, int* predictor);

  std::uint8_t previousFlags_ = 0;
  int increment_ = 1;
  int dcPredictor_[3] = {128, 128, 128};
  int forward_[2] = {0, 0};
  int backward_[2] = {0, 0};
  std::uint32_t groupBase_ = 0;
  std::uint8_t runs_[64];
  std::int32_t levels_[64];
};

class CMpeg1VideoWriter final : public CMpeg12VideoWriter {
 public:
  using CMpeg12VideoWriter::CMpeg12VideoWriter;

 private:
  ~CMpeg1VideoWriter() override = default;
  void WritePictureTail(int type) override;
  void WriteEscapeLevel(int level) override;
};

class CMpeg2VideoWriter final : public CMpeg12VideoWriter {
 public:
  using CMpeg12VideoWriter::CMpeg12VideoWriter;

 private:
  ~CMpeg2VideoWriter() override = default;
  void WriteSequenceExtensions() override;
  void WritePictureTail(int type) override;
  void WriteEscapeLevel(int level) override;
};

}  // namespace dvr::usb
