/*
 * Pads pictures to whole bytes and records where each macroblock starts and ends in the output.
 */
#include "codec/bitstream_writer.h"

namespace dvr::usb {

std::int32_t CBitstreamWriter::FinishPicture() {
  // With 3 bits pending, 5 zero bits complete the byte.
  if (const int pending = out_.Pending()) out_.Put(0, 8 - pending);
  return Bits();
}

void CBitstreamWriter::BeginEntry(const MacroblockRecord& r, MacroblockIndexEntry* e) const {
  if (!e) return;
  // Only completed bytes count here; the remainder goes in startBits, so 21 bits give byte 2 and 5
  // bits.
  e->startByte = out_.BitsWritten() / 8;
  e->startBits = static_cast<std::uint8_t>(out_.Pending());
  e->quantiser = r.quantiser;
  e->notIntra = (r.flags & kMbIntra) ? 0 : 1;
  e->group = static_cast<std::uint16_t>(group_);
  e->address = static_cast<std::uint16_t>(r.row * format_->widthMb + r.column);
  for (auto& v : e->mv) v = 0;
}

void CBitstreamWriter::EndEntry(MacroblockIndexEntry* e) const {
  if (!e) return;
  e->endByte = out_.BitsWritten() / 8;
  e->endBits = static_cast<std::uint8_t>(out_.Pending());
}

}  // namespace dvr::usb
