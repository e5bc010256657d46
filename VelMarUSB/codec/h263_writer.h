#pragma once
// The H.263 writer (format code 3): baseline pictures without optional
// modes, a group-of-blocks header at every group after the first (each on a
// byte boundary), one vector per predicted macroblock. No sequence or group
// header of its own.
#include "codec/bitstream_writer.h"

namespace dvr::usb {

class CH263Writer final : public CBitstreamWriter {
 public:
  using CBitstreamWriter::CBitstreamWriter;

  std::int32_t WritePictureHeader() override;
  std::int32_t WriteSequenceEnd() override;
  std::int32_t WriteMacroblock(const MacroblockContext& context, const MacroblockRecord& record,
                               MacroblockIndexEntry* entry) override;

 private:
  ~CH263Writer() override = default;
  void WriteGroupHeader(const MacroblockRecord& r);
  void WriteVectorDifference(int d);
  void WriteCoefficients(int count);

  bool groupStart_ = false;  // the current row begins a group of blocks
  std::uint8_t runs_[64];
  std::int32_t levels_[64];
};

}  // namespace dvr::usb
