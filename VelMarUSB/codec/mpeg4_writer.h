#pragma once
// The two MPEG-4 writers. CMpeg4VideoWriter (format code 4) writes MPEG-4
// Visual Simple-object pictures, generating every macroblock from the
// records. CMpeg4PassThroughWriter (code 5) writes a private variant whose
// coefficient bytes are copied from the chip's picture. They share the
// picture, group and end headers.
#include "codec/bitstream_writer.h"
#include "codec/mpeg4_anchor_skips.h"

namespace dvr::usb {

class CMpeg4WriterBase : public CBitstreamWriter {
 public:
  using CBitstreamWriter::CBitstreamWriter;

  std::int32_t WritePictureHeader() override;
  std::int32_t WriteSequenceEnd() override;

 protected:
  ~CMpeg4WriterBase() override = default;

  // modulo_time_base and vop_time_increment of the picture: here the low 15
  // bits of the picture number (the private variant's picture counter).
  virtual void WriteTime(int type);
  // The second the group header's time code names.
  virtual void GroupTimeBase(std::uint64_t /*seconds*/) {}
  // Group of VOP header and the user data start code.
  void WriteGroupHeader();
  // The private parameter block (user data that starts with F0).
  void WriteParameterBlock(bool passThroughFlag);
  // Sends a skipped macroblock when the record allows one; true when sent.
  bool WriteSkip(const MacroblockRecord& r, int cbp, bool compact, MacroblockIndexEntry* entry);
  // mcbpc, ac_pred_flag and cbpy of a P-VOP style header (any picture in
  // compact signalling), with the direction code of a compact B picture.
  void WriteInterHeader(const MacroblockRecord& r, int cbp, bool compact);
  void WriteIntraHeader(int cbp);
  // The macroblock's vector differences: against the median predictor in P
  // pictures, against the forward or backward predictor in B pictures.
  void WriteVectors(const MacroblockContext& context, const MacroblockRecord& r);
  void WriteVectorDifference(int d);
  void WriteDcDifference(int block, int difference);
  void FinishEntry(MacroblockIndexEntry* entry);
  bool IsCompact() const { return format_->mpeg4Flag != 0; }

  // Vector predictors of the last B macroblock, and the predictors the last
  // vectors were taken against (the index entry reports them).
  int forward_[2] = {0, 0};
  int backward_[2] = {0, 0};
  int used_[4][2] = {};
};

class CMpeg4VideoWriter final : public CMpeg4WriterBase {
 public:
  using CMpeg4WriterBase::CMpeg4WriterBase;

  // The layer header shared with the box decoder (21 bytes, 149 with
  // matrices; one more for a structure with B pictures).
  std::int32_t WriteSequenceHeader() override;
  std::int32_t WriteSecondHeader(const StreamText* text) override;
  // Standard next_start_code stuffing: '0', then '1's to the byte boundary.
  std::int32_t FinishPicture() override;
  std::int32_t WriteMacroblock(const MacroblockContext& context, const MacroblockRecord& record,
                               MacroblockIndexEntry* entry) override;

 protected:
  // The picture's time: its number times the layer's fixed period, so that
  // every decoder times the pictures at the frame rate.
  void WriteTime(int type) override;
  void GroupTimeBase(std::uint64_t seconds) override;

 private:
  ~CMpeg4VideoWriter() override = default;
  void WriteIntraDc(const MacroblockContext& context, const MacroblockRecord& r, int block);
  // The block's coefficients without levels 0; the count kept.
  int CollectBlock(int block);
  void WriteCoefficients(bool intra, int count);

  std::uint8_t runs_[64];
  std::int32_t levels_[64];
  CAnchorSkips anchorSkips_;  // standard signalling only
  // The decoder's time base (seconds) and the one before the last I or P
  // picture (B pictures count from it).
  std::uint64_t timeBase_ = 0, previousBase_ = 0;
  bool haveTimeBase_ = false;
};

class CMpeg4PassThroughWriter final : public CMpeg4WriterBase {
 public:
  using CMpeg4WriterBase::CMpeg4WriterBase;

  // Short private layer header.
  std::int32_t WriteSequenceHeader() override;
  std::int32_t WriteSecondHeader(const StreamText* text) override;
  // The variant's own fill: zero bits ending in one '1', nothing when aligned.
  std::int32_t FinishPicture() override;
  std::int32_t WriteMacroblock(const MacroblockContext& context, const MacroblockRecord& record,
                               MacroblockIndexEntry* entry) override;

 private:
  ~CMpeg4PassThroughWriter() override = default;
  void Fill();
};

}  // namespace dvr::usb
