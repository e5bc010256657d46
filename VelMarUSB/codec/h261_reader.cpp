/*
 * Turns the bits of one picture into macroblock and coefficient records, one ParseMacroblock call
 * per position in raster order. ParsePictureHeader has to run first, because it resets the skip
 * counters that the macroblock parse then advances. Raster order alternates between groups lying
 * side by side, so those counters are kept per group, while a single quantiser carries over from
 * one macroblock to the next. Broken macroblock syntax is flagged through MarkDamaged while the
 * call still returns a bit position, so the return value alone does not reveal damage.
 */
#include "codec/h261_reader.h"

#include <algorithm>
#include <cstring>

#include "codec/coefficient_runs.h"
#include "codec/h261_writer.h"
#include "codec/mpeg12_tables.h"
#include "codec/mpeg4_tables.h"
#include "codec/raw_syntax.h"
#include "codec/vlc_match.h"

namespace dvr::usb {

CH261Reader::CH261Reader(FormatBlock* format, PictureRecord* picture, CoefficientRecord* coefficients)
    : CBitstreamReader(format, picture, coefficients) {
  FormatBlock& f = *format_;
  // Fields that already hold a value are kept; a default goes in just where the format block is
  // still unset.
  if (f.layout == kUnsetByte) f.layout = 0;
  if (f.codeD == kUnsetByte) f.codeD = 0;
  if (f.gopStructure == kUnsetByte) f.gopStructure = 2;
  if (f.codeC == kUnsetByte) f.codeC = 1;
  if (f.codeA == kUnsetByte) f.codeA = 2;
  if (f.codeB == kUnsetByte) f.codeB = 2;
  if (f.customMatrices == kUnsetByte) f.customMatrices = 0;
  if (f.frameRate == kUnsetRate) f.frameRate = 30000.0 / 1001;
  picture_->number = 0;
  std::memset(pendingSkip_, 1, sizeof pendingSkip_);
}

void CH261Reader::SetInput(const std::uint8_t* data, std::uint32_t length) {
  CBitstreamReader::SetInput(data, length);
  inputStart_ = data;
  inputLength_ = length;
}

std::uint32_t CH261Reader::ReadHeader(std::uint32_t* bits, bool probe) {
  // The 32 bits are 20 of start code, 5 of reference, 6 of type and the first PEI bit, so a header
  // cut short is reported as missing data, not as a mismatch.
  if (bits_.Remaining() < 32) return RollBack(bits, kParseNeedData);
  if (bits_.Get(20) != 16) return RollBack(bits, kParseNotHere);
  const std::uint32_t reference = bits_.Get(5);
  const std::uint32_t type = bits_.Get(6);
  // One bit of the type picks the size: type 2 gives 11 x 9 macroblocks, type 6 gives 22 x 18.
  const int width = (type & 4) ? 22 : 11, height = (type & 4) ? 18 : 9;
  FormatBlock& f = *format_;
  // The stream's pictures were set up for one size: a picture of another is
  // not read into them.
  if (!probe && f.widthMb != kUnsetInt && (f.widthMb != width || f.heightMb != height))
    return RollBack(bits, kParseNotHere);
  f.widthMb = width;
  f.heightMb = height;
  picture_->number = reference;
  return kParseDone;
}

std::uint32_t CH261Reader::ParseSequenceHeader(std::uint32_t* bits) {
  SavePosition();
  const std::uint32_t r = ReadHeader(bits, true);
  if (r != kParseDone) return r;
  // Rewinds and reports zero bits used, so that ParsePictureHeader meets the same header again.
  SetInput(inputStart_, inputLength_);
  if (bits) *bits = 0;
  return kParseDone;
}

std::uint32_t CH261Reader::ParsePictureHeader(std::uint32_t* bits) {
  SavePosition();
  const std::uint32_t r = ReadHeader(bits, false);
  if (r != kParseDone) return r;
  while (bits_.Remaining() > 0 && bits_.Get(1)) bits_.Skip(8);  // PEI and its spare bytes
  if (bits_.Overran()) return RollBack(bits, kParseNeedData);
  groupStarted_ = false;
  std::memset(pendingSkip_, 1, sizeof pendingSkip_);
  // H.261 names no picture type: every picture is read as a predicted one,
  // its intra macroblocks marked as such.
  picture_->type = kPictureP;
  return Done(bits);
}

std::uint32_t CH261Reader::AlignAndTell(std::uint32_t* bits) {
  Align();
  return Done(bits);
}

// Gives a position without usable data a zero forward vector and no coefficients. The counts must
// be cleared because the coefficient record is shared by successive macroblocks and would still
// hold the previous one's blocks.
void CH261Reader::FillSkipped(MacroblockRecord* r) {
  r->flags = kMbForward;
  r->quantiser = quantiser_;
  r->cbp = 0;
  for (int b = 0; b < 6; ++b) {
    r->mvx[b] = r->mvy[b] = 0;
    r->dc[b] = 128;
    coefficients_->count[b] = 0;
  }
}

// Returns a signed difference in whole samples; the sign bit follows the code, except for the
// one-bit zero. An unmatched code consumes nothing, marks damage and yields 0.
int CH261Reader::ReadVectorDifference() {
  if (bits_.Peek(1)) {
    bits_.Skip(1);
    return 0;
  }
  const int code = MatchCode(bits_.Peek(16), mpeg4::kMotionCode, 1, 17);
  if (code < 0) {
    MarkDamaged();
    return 0;
  }
  bits_.Skip(mpeg4::kMotionCode[code].length);
  return bits_.Get(1) ? -code : code;
}

bool CH261Reader::ReadBlock(int block, bool intra) {
  CoefficientRecord& c = *coefficients_;
  int n = 0, position = intra ? 1 : 0;
  for (bool first = !intra;; first = false) {
    if (bits_.Overran()) return false;
    int run, level;
    // A coded inter block cannot begin with the end code '10', so a leading 1 is free to mean run
    // 0 with level 1 or -1. Intra blocks never take this branch and start at position 1, their DC
    // being read by the caller.
    if (first && bits_.Peek(1)) {  // the first coefficient's short code '1s'
      bits_.Skip(1);
      run = 0;
      level = bits_.Get(1) ? -1 : 1;
    } else if (bits_.Peek(6) == 1) {  // escape: run, then an 8-bit level
      bits_.Skip(6);
      run = static_cast<int>(bits_.Get(6));
      level = static_cast<std::int8_t>(bits_.Get(8));
      if (level == 0 || level == -128) return false;  // forbidden levels
    } else {
      const raw::DecodedCode d = raw::DecodeCoefficient(bits_.Peek(24));
      if (d.kind == raw::DecodedCode::kInvalid) return false;
      bits_.Skip(d.length);
      if (d.kind == raw::DecodedCode::kEnd) break;
      run = d.run;
      level = d.level;
    }
    if (!AppendCoefficient(c.position[block], c.level[block], n, position, run, level)) return false;
  }
  // Stored on success alone: a block that fails keeps the zero count ParseMacroblock gave it.
  c.count[block] = n;
  return true;
}

std::uint32_t CH261Reader::ParseMacroblock(const MacroblockContext& ctx, MacroblockRecord* r) {
  SavePosition();
  const int group = std::clamp(H261Group(r->column, r->row), 0, 12), address = H261Address(r->column, r->row);
  groupStarted_ = false;
  if (r->column % 11 == 0 && r->row % 3 == 0) {
    Align();
    if (bits_.Get(16) != 1) {  // the group header is missing: the picture is broken
      bits_.Restore(saved_);
      MarkDamaged();
      return bits_.Consumed();
    }
    bits_.Skip(4);  // group number
    quantiser_ = static_cast<std::uint8_t>(bits_.Get(5));
    if (quantiser_ == 0) MarkDamaged();
    r->quantiser = quantiser_;
    groupStarted_ = true;
    bits_.Skip(1);  // GEI
    // Counting restarts at 1 with the group, matching an increment of 1 for its first macroblock.
    pendingSkip_[group] = 1;
  }
  // The macroblock address, relative to the last one sent in the group.
  int increment = 1, length = 1;
  if (!bits_.Peek(1)) {
    const int code = MatchCode(bits_.Peek(16), mpeg12::kAddressIncrement, 2, 34);
    if (code < 0) {
      MarkDamaged();
      FillSkipped(r);
      return bits_.Consumed();
    }
    increment = code;
    length = mpeg12::kAddressIncrement[code].length;
  }
  // The address code was just peeked at, so each skipped position sees it again. With an increment
  // of 3 the counter goes 1, 2, 3: two positions are filled as skipped, and the third consumes the
  // code and resets the counter.
  if (increment - pendingSkip_[group] > 0) {  // this position was not sent
    FillSkipped(r);
    ++pendingSkip_[group];
    return bits_.Consumed();
  }
  bits_.Skip(length);
  pendingSkip_[group] = 1;
  if (bits_.Peek(7) == 1) {
    r->flags = kMbIntra | kMbQuantiser;
    bits_.Skip(7);
  } else if (bits_.Peek(10) == 1) {
    r->flags = kMbForward | kMbQuantiser;
    bits_.Skip(10);
  } else {
    MarkDamaged();  // a macroblock type this dialect does not send
    FillSkipped(r);
    return bits_.Consumed();
  }
  quantiser_ = static_cast<std::uint8_t>(std::clamp<int>(static_cast<int>(bits_.Get(5)), 1, 31));
  r->quantiser = quantiser_;
  const bool intra = r->flags & kMbIntra;
  for (int b = 0; b < 6; ++b) r->mvx[b] = r->mvy[b] = 0;
  if (!intra) {
    int px = 0, py = 0;
    // The left vector predicts this one unless a group row starts here (addresses 1, 12, 23),
    // macroblocks were skipped before it, or the left one is intra. CH261Writer applies the same
    // test, and the two must stay in step or vectors drift.
    if (address != 1 && address != 12 && address != 23 && increment == 1 && ctx.left &&
        !(ctx.left->flags & kMbIntra)) {
      px = ctx.left->mvx[0];
      py = ctx.left->mvy[0];
    }
    int dx = 2 * ReadVectorDifference(), dy = 2 * ReadVectorDifference();
    // Vectors are in half samples and wrap by 64. A prediction of 28 with a coded difference of 5
    // gives 28 + 10 = 38, so dx becomes -54 and the vector -26.
    if (px + dx >= 32) dx -= 64;
    else if (px + dx <= -32) dx += 64;
    if (py + dy >= 32) dy -= 64;
    else if (py + dy <= -32) dy += 64;
    const int vx = px + dx, vy = py + dy;
    for (int b = 0; b < 4; ++b) r->mvx[b] = vx, r->mvy[b] = vy;
    // Chroma vectors are halved and cut towards zero to whole samples: 6 becomes 2 and -6 becomes
    // -2.
    r->mvx[4] = r->mvx[5] = ((vx < 0 ? vx + 2 : vx) >> 1) & ~1;
    r->mvy[4] = r->mvy[5] = ((vy < 0 ? vy + 2 : vy) >> 1) & ~1;
  }
  const int pattern = MatchCode(bits_.Peek(16), mpeg12::kPattern, 0, 64);
  CoefficientRecord& c = *coefficients_;
  if (pattern < 0) {
    MarkDamaged();
    r->cbp = 0;
    for (int b = 0; b < 6; ++b) c.count[b] = 0, r->dc[b] = 128;
    return bits_.Consumed();
  }
  bits_.Skip(mpeg12::kPattern[pattern].length);
  r->cbp = static_cast<std::uint8_t>(pattern);
  for (int b = 0; b < 6; ++b) {
    c.count[b] = 0;
    r->dc[b] = 128;
    // After damage the remaining blocks still get an empty count and a neutral DC, so no stale
    // data stays in the record.
    if (Damaged()) continue;
    if (intra) {
      const int dc = static_cast<int>(bits_.Get(8));
      r->dc[b] = dc == 255 ? 128 : dc;
    }
    // Block 0 is the pattern's highest bit: pattern 36 (32 + 4) codes blocks 0 and 3. Intra DC is
    // read above whether or not the bit is set.
    if ((r->cbp & (32 >> b)) && !ReadBlock(b, intra)) MarkDamaged();
  }
  return bits_.Consumed();
}

}  // namespace dvr::usb
