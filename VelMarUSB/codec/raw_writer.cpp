/*
 * Puts the format, picture, macroblock and coefficient records into the bit layout that CRawReader
 * parses, so a change of field order or width has to be made on both sides. The reader needs a
 * stream header before the picture header and that before the macroblocks. Values it derives again
 * by itself, such as chroma vectors and the DC words of predicted macroblocks, are not written.
 */
#include "codec/raw_writer.h"

#include <cmath>
#include <cstdlib>

#include "codec/raw_syntax.h"

namespace dvr::usb {

std::uint32_t RawRateField(double frameRate) {
  // The negated test also catches NaN. The upper limit keeps the product at 4004000000 or less,
  // below 2^32, so the cast stays in range.
  if (!(frameRate > 0) || frameRate > 4.0e6) return 0;
  // The small addition keeps a rate read back from the field (field / 1001)
  // on the same field despite the rounding of the division.
  return static_cast<std::uint32_t>(std::trunc(frameRate * 1001.0 + 1e-6));
}

CRawSyntaxWriter::CRawSyntaxWriter(int type, FormatBlock* format, PictureRecord* picture,
                                   CoefficientRecord* coefficients)
    : CBitstreamWriter(type, format, picture, coefficients), formatCode_(format->code & 63) {}

void CRawSyntaxWriter::WriteHeader(std::uint32_t startCode) {
  const FormatBlock& f = *format_;
  out_.Put(startCode, 32);
  out_.Put(f.layout, 8);
  out_.Put((f.code & 63) | kRawInputFlag, 8);
  out_.Put(f.gopStructure, 8);
  out_.Put(static_cast<std::uint32_t>(f.widthMb), 32);
  out_.Put(static_cast<std::uint32_t>(f.heightMb), 32);
  out_.Put(RawRateField(f.frameRate), 32);
  out_.Put(f.codeA, 8);
  out_.Put(f.codeB, 8);
  out_.Put(f.codeC, 8);
  out_.Put(f.codeD, 8);
  out_.Put(f.customMatrices, 8);
  if (f.customMatrices) {
    for (std::uint8_t v : f.intraMatrix) out_.Put(v, 8);
    for (std::uint8_t v : f.nonIntraMatrix) out_.Put(v, 8);
  }
}

std::int32_t CRawSyntaxWriter::WriteSequenceHeader() {
  WriteHeader(raw::kSequenceStart);
  return Bits();
}

std::int32_t CRawSyntaxWriter::WriteSecondHeader(const StreamText* /*text*/) {
  WriteHeader(raw::kSecondStart);
  return Bits();
}

std::int32_t CRawSyntaxWriter::WritePictureHeader() {
  const PictureRecord& p = *picture_;
  std::uint32_t number = p.number > 0 && p.number < 4294967296.0 ? static_cast<std::uint32_t>(p.number) : 0;
  if (format_->layout) number *= 2;
  // The field has 29 bits, so large numbers wrap; with a layout the doubling brings that down to
  // 2^28 pictures.
  number &= 0x1FFFFFFF;
  out_.Put(raw::kPictureStart, 32);
  // The added 4 sets the top bit, which the reader skips, as it does in the 16-bit field below.
  // Type 1 with number 5 gives 0xA0, then 0x000005.
  out_.Put(((4u + (p.type & 3u)) << 5) | (number >> 24), 8);
  out_.Put(number & 0xFFFFFF, 24);
  out_.Put(((p.rawC & 3u) + 4u) << 13 | (p.rawB & 511u) << 4 | ((p.rawA >> 16) & 15u), 16);
  out_.Put(p.rawA & 0xFFFF, 16);
  return Bits();
}

std::int32_t CRawSyntaxWriter::FinishPicture() { return CBitstreamWriter::FinishPicture(); }

// In the folded form 200 goes out as 72 and 100 as 156, which RawDcLevel turns back into 200 and
// 100.
void CRawSyntaxWriter::WriteDcByte(std::int32_t dc) {
  if (formatCode_ == kFormatMpeg1 || formatCode_ == kFormatMpeg2 || formatCode_ == kFormatJpeg) {
    // Folded: 128..255 as dc - 128, below as the byte whose signed value is -dc.
    out_.Put(static_cast<std::uint32_t>(dc >= 128 ? dc - 128 : -dc) & 255, 8);
  } else {
    out_.Put(static_cast<std::uint32_t>(dc) & 255, 8);
  }
}

void CRawSyntaxWriter::WriteBlock(int block) {
  const CoefficientRecord& c = *coefficients_;
  const int count = c.count[block] < 0 ? 0 : c.count[block] > 64 ? 64 : c.count[block];
  for (int i = 0; i < count; ++i) {
    const int run = c.position[block][i];
    const int level = c.level[block][i];
    const int magnitude = std::abs(level);
    // Run 0 with level -1 takes the code 11 and a sign bit of 1. A length of 0 means the table has
    // no code, and the 21-bit escape carries run, sign and magnitude instead.
    const raw::Vlc v = raw::CoefficientCode(run, magnitude);
    if (v.length) {
      out_.Put(v.code, v.length);
      out_.PutBit(level < 0);
    } else {
      out_.Put(raw::kEscape, 6);
      out_.Put(static_cast<std::uint32_t>(run) & 63, 6);
      out_.PutBit(level < 0);
      out_.Put(static_cast<std::uint32_t>(magnitude) & 255, 8);
    }
  }
  // Every coded block ends with its end code, an empty one too: the reader
  // reads a coded block up to that code.
  out_.Put(raw::kEndOfBlock, 2);
}

std::int32_t CRawSyntaxWriter::WriteMacroblock(const MacroblockContext& /*context*/, const MacroblockRecord& r,
                                               MacroblockIndexEntry* /*entry*/) {
  const bool intra = r.flags & kMbIntra;
  const int mode = intra ? raw::kModeIntra : (r.flags & kMbForward) ? raw::kModeForward : raw::kModeOther;
  // Forward prediction with quantiser 10 gives 0x80 | 0x40 | 0x0A = 0xCA.
  out_.Put(0x80u | static_cast<std::uint32_t>(mode) << 5 | (r.quantiser & 31u), 8);
  const std::uint32_t pattern = (r.cbp & 63u) | kRawInputFlag;
  if (picture_->type != kPictureI && !intra) {
    out_.Put(static_cast<std::uint32_t>(r.mvx[0]) & 255, 8);
    out_.Put(static_cast<std::uint32_t>(r.mvy[0]) & 255, 8);
    out_.Put(pattern, 8);
  } else {
    for (int b = 0; b < 4; ++b) WriteDcByte(r.dc[b]);
    out_.Put(pattern, 8);
    WriteDcByte(r.dc[4]);
    WriteDcByte(r.dc[5]);
  }
  for (int b = 0; b < 6; ++b)
    if (r.cbp & (32 >> b)) WriteBlock(b);
  const int used = static_cast<int>(out_.TotalBits() % 32);
  // After 70 bits, 26 one bits fill the word; the reader skips them unread.
  if (used) out_.Put(0xFFFFFFFFu, 32 - used);
  return Bits();
}

}  // namespace dvr::usb
