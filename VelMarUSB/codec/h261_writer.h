#pragma once
// The H.261 writer (format code 2) in the system's own dialect, which its
// reader reads alike: macroblocks in raster order with groups of blocks of
// 11 x 3 macroblocks, each group header on a byte boundary where its first
// macroblock comes; every macroblock carries a quantiser and a coded block
// pattern (intra ones too, pattern 0 as the 9-bit 000000001); an intra
// block without coefficients is its DC byte alone. QCIF and CIF only.
#include "codec/bitstream_writer.h"

namespace dvr::usb {

class CH261Writer final : public CBitstreamWriter {
 public:
  using CBitstreamWriter::CBitstreamWriter;

  std::int32_t WritePictureHeader() override;
  std::int32_t WriteMacroblock(const MacroblockContext& context, const MacroblockRecord& record,
                               MacroblockIndexEntry* entry) override;

 private:
  ~CH261Writer() override = default;
  void WriteBlock(bool intra, int count);

  std::uint8_t lastAddress_[13] = {};  // per group: the last macroblock address sent
  std::uint8_t runs_[64];
  std::int32_t levels_[64];
};

// Group number (1..12) and address in the group (1..33) of a macroblock.
inline int H261Group(int column, int row) { return (row / 3) * 2 + column / 11 + 1; }
inline int H261Address(int column, int row) { return (row % 3) * 11 + column % 11 + 1; }

}  // namespace dvr::usb
