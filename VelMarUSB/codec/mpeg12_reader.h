#pragma once
// The MPEG-1 (format code 0) and MPEG-2 (code 1) video readers: sequence,
// group and picture headers with the private parameter block, and the
// slice and macroblock layers of progressive frame pictures, one record per
// macroblock position in raster order (skipped ones included). MPEG-2 is
// read as our writer lays it out: its two sequence extensions are skipped
// as the fixed 22 bytes they take, and one f_code per direction serves both
// vector components. Streams are outside input: every read is bounded by
// the input, and a header or macroblock that breaks the syntax is refused.
#include "codec/bitstream_reader.h"

namespace dvr::usb {

class CMpeg12VideoReader : public CBitstreamReader {
 public:
  // Replaces the format block's unset byte fields by these syntaxes'
  // defaults.
  CMpeg12VideoReader(FormatBlock* format, PictureRecord* picture, CoefficientRecord* coefficients);

  std::uint32_t ParseSequenceHeader(std::uint32_t* bits) override;
  std::uint32_t ParseSecondHeader(std::uint32_t* bits, StreamText* text) override;
  std::uint32_t ParsePictureHeader(std::uint32_t* bits) override;
  std::uint32_t AlignAndTell(std::uint32_t* bits) override;
  std::uint32_t ParseMacroblock(const MacroblockContext& context, MacroblockRecord* record) override;
  std::uint32_t ParseSequenceEnd(std::uint32_t* bits) override;
  // One block's coefficients up to its end of block into `runs` and
  // `levels`; returns how many, -1 when the codes break the syntax (an
  // invalid code, more than 64 coefficients, or past the input).
  int DecodeBlock(bool intra, std::uint8_t* runs, std::int32_t* levels);

 protected:
  ~CMpeg12VideoReader() override = default;
  virtual bool Mpeg2() const = 0;

 private:
  void Align() {
    if (const int r = static_cast<int>(bits_.Consumed() % 8)) bits_.Skip(8 - r);
  }
  void ReadSlice(MacroblockRecord* r);
  void FillSkipped(MacroblockRecord* r);
  // One motion vector component against `predictor` with f_code `fcode`.
  int ReadVector(int fcode, int predictor);
  int ReadMacroblockType();

  int forwardCode_ = 1, backwardCode_ = 1;
  int forward_[2] = {0, 0}, backward_[2] = {0, 0};
  std::uint8_t previousFlags_ = 0;
  std::uint8_t quantiser_ = 1;
  int pending_ = 1;
  bool incrementRead_ = false;
  int dcPredictor_[3] = {128, 128, 128};
  std::uint32_t groupBase_ = 0;
  bool haveGroupBase_ = false;
};

class CMpeg1VideoReader final : public CMpeg12VideoReader {
 public:
  using CMpeg12VideoReader::CMpeg12VideoReader;

 private:
  ~CMpeg1VideoReader() override = default;
  bool Mpeg2() const override { return false; }
};

class CMpeg2VideoReader final : public CMpeg12VideoReader {
 public:
  using CMpeg12VideoReader::CMpeg12VideoReader;

 private:
  ~CMpeg2VideoReader() override = default;
  bool Mpeg2() const override { return true; }
};

// Picture number of a 25-bit group time code at `frameRate` (rounded to whole
// pictures, at least 1).
std::uint32_t TimeCodeToNumber(std::uint32_t timeCode, double frameRate);

}  // namespace dvr::usb
