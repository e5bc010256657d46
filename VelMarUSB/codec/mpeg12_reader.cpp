/*
 * Parses MPEG-1 and MPEG-2 video from the shared bit reader into the caller's format, picture and
 * coefficient records. Each header parser saves the position first, then either finishes with Done
 * or rolls back with a result for too little data or for a different syntax element, so the caller
 * can retry or try another parser. A picture header sets the vector codes and the skip state;
 * after it ParseMacroblock yields one record per call and enters a slice by itself when a start
 * code follows. Predictors, quantiser and the pending address increment persist between those
 * calls, so macroblocks must be read strictly in order.
 */
#include "codec/mpeg12_reader.h"

#include <cmath>
#include <cstdlib>

#include "codec/coefficient_runs.h"
#include "codec/mpeg12_tables.h"
#include "codec/mpeg4_tables.h"
#include "codec/quant_scales.h"
#include "codec/raw_syntax.h"
#include "codec/vlc_match.h"

namespace dvr::usb {
namespace {

// Whole 32-bit values, the 00 00 01 prefix included, so that a single Get(32) can be compared with
// them.
constexpr std::uint32_t kSequenceStart = 0x1B3, kGroupStart = 0x1B8, kUserDataStart = 0x1B2,
                        kPictureStart = 0x100, kSequenceEnd = 0x1B7;

}  // namespace

// The fields are hours, minutes, seconds and pictures from the top; the marker bit between minutes
// and seconds (bit 12) is stepped over. At 29.97 the rate rounds to 30, so 00:01:02 and 5 pictures
// gives 62 * 30 + 5 = 1865.
std::uint32_t TimeCodeToNumber(std::uint32_t tc, double frameRate) {
  const double r = std::trunc(frameRate + 0.5);
  // The range test also turns a NaN or negative rate into 1, which keeps the conversion to
  // unsigned defined.
  const std::uint32_t rate = r >= 1 && r < 1000 ? static_cast<std::uint32_t>(r) : 1;
  const std::uint32_t hours = (tc >> 19) % 24, minutes = (tc >> 13) & 63, seconds = (tc >> 6) & 63,
                      pictures = tc & 63;
  return ((hours * 60 + minutes) * 60 + seconds) * rate + pictures;
}

// Apart from layout, these are the values ParseSecondHeader assigns when the private block leaves
// a field out, so a stream without that block ends up with the same settings.
CMpeg12VideoReader::CMpeg12VideoReader(FormatBlock* format, PictureRecord* picture,
                                       CoefficientRecord* coefficients)
    : CBitstreamReader(format, picture, coefficients) {
  FormatBlock& f = *format_;
  if (f.layout == kUnsetByte) f.layout = 0;
  if (f.codeD == kUnsetByte) f.codeD = 0;
  if (f.gopStructure == kUnsetByte) f.gopStructure = 3;
  if (f.codeC == kUnsetByte) f.codeC = 1;
  if (f.codeA == kUnsetByte) f.codeA = 0;
  if (f.codeB == kUnsetByte) f.codeB = 0;
  if (f.customMatrices == kUnsetByte) f.customMatrices = 0;
}

// Reads size, rate and optional matrices. Size and rate reach the format block only after the last
// check, so a header cut short leaves those two as they were.
std::uint32_t CMpeg12VideoReader::ParseSequenceHeader(std::uint32_t* bits) {
  SavePosition();
  // A first threshold only: a header with both matrices takes 94 + 2 * 513 = 1120 bits, and more
  // in MPEG-2, so the Overran test further down decides whether everything was there.
  if (bits_.Remaining() < 1024) return RollBack(bits, kParseNeedData);
  if (bits_.Get(32) != kSequenceStart) return RollBack(bits, kParseNotHere);
  // Sizes are coded in samples and kept in macroblocks: 720 >> 4 = 45.
  const int width = static_cast<int>(bits_.Get(12)) >> 4, height = static_cast<int>(bits_.Get(12)) >> 4;
  bits_.Skip(4);  // aspect ratio
  const int rateCode = static_cast<int>(bits_.Get(4));
  bits_.Skip(18 + 1 + 10 + 1);  // bit rate, marker, VBV size, constrained flag
  // A rate code outside 1-8 names no rate (a rate of 0 would divide picture
  // numbers by zero), and a picture needs at least one macroblock.
  if (rateCode < 1 || rateCode > 8 || width < 1 || height < 1 || width > kMaxSizeMb || height > kMaxSizeMb)
    return RollBack(bits, kParseNotHere);
  FormatBlock& f = *format_;
  std::uint8_t custom = static_cast<std::uint8_t>(bits_.Get(1));
  if (custom)
    for (int i = 0; i < 64; ++i) f.intraMatrix[kZigzagToRaster[i]] = static_cast<std::uint8_t>(bits_.Get(8));
  custom = static_cast<std::uint8_t>(bits_.Get(1));
  if (custom)
    for (int i = 0; i < 64; ++i) f.nonIntraMatrix[kZigzagToRaster[i]] = static_cast<std::uint8_t>(bits_.Get(8));
  // The skip assumes that the extensions follow at once, with no padding. That holds because the
  // fields before them fill 96 bits, and each matrix adds 64 whole bytes.
  if (Mpeg2()) bits_.Skip(22 * 8);  // the sequence extension and the display extension
  if (bits_.Overran()) return RollBack(bits, kParseNeedData);
  f.widthMb = width;
  f.heightMb = height;
  f.frameRate = mpeg12::FrameRateOfCode(rateCode);
  f.customMatrices = custom;
  return Done(bits);
}

// Reads the group header and, if user data tagged 0xF0 follows, the private parameter block. A
// group header without the block is accepted and leaves the format block untouched.
std::uint32_t CMpeg12VideoReader::ParseSecondHeader(std::uint32_t* bits, StreamText* /*text*/) {
  SavePosition();
  if (bits_.Remaining() < 32) return RollBack(bits, kParseNeedData);
  if (bits_.Get(32) != kGroupStart) return RollBack(bits, kParseNotHere);
  if (bits_.Remaining() < 32) return RollBack(bits, kParseNeedData);
  const std::uint32_t timeCode = bits_.Get(25);
  bits_.Skip(7);  // closed_gop, broken_link, five bits
  FormatBlock& f = *format_;
  groupBase_ = TimeCodeToNumber(timeCode, f.frameRate);
  // From now on ParsePictureHeader adds its temporal reference to this base instead of extending
  // the previous picture's number.
  haveGroupBase_ = true;
  if (bits_.Remaining() < 32 || bits_.Peek(32) != kUserDataStart) return Done(bits);
  bits_.Skip(32);
  if (bits_.Remaining() < 8) return RollBack(bits, kParseNeedData);
  if (bits_.Peek(8) != 0xF0) {
    // User data of someone else's: left to the next start code.
    Align();
    if (bits_.Remaining() >= 8 && bits_.Peek(8) == 0x7F) bits_.Skip(8);
    return Done(bits);
  }
  if (bits_.Remaining() < 24) return RollBack(bits, kParseNeedData);
  bits_.Skip(8);
  const std::uint32_t flags = bits_.Get(8);
  bits_.Skip(8);
  // The payload size follows from the flags alone: 32 bits for period and size, 8 for each
  // single-byte field and 1024 for two matrices of 64 bytes. Flag 0x04 is itself the value of
  // codeD and adds nothing.
  const std::int64_t needed = ((flags & 0x40) ? 32 : 0) + ((flags & 0x20) ? 8 : 0) + ((flags & 0x10) ? 8 : 0) +
                              ((flags & 0x08) ? 8 : 0) + ((flags & 0x02) ? 1024 : 0);
  if (bits_.Remaining() < needed) return RollBack(bits, kParseNeedData);
  // Parsing goes into a copy that is stored at the very end, so a refused period or size cannot
  // leave the format block half changed.
  FormatBlock h = f;
  if (flags & 0x40) {
    bits_.Skip(1);
    const std::uint32_t period = bits_.Get(15);
    h.widthMb = static_cast<std::int32_t>(bits_.Get(8));
    h.heightMb = static_cast<std::int32_t>(bits_.Get(8));
    // A period of 0 names no rate and a size of 0 no picture.
    if (period == 0 || h.widthMb < 1 || h.heightMb < 1) return RollBack(bits, kParseNotHere);
    // The period counts in 1/30000 second: 1200 gives 25 pictures per second, 1001 gives about
    // 29.97.
    h.frameRate = 30000.0 / period;
  }
  if (flags & 0x20) {
    // The top bit is a filler. For example 0xB2 is 1 011 0010, structure 3 and codeC 2.
    bits_.Skip(1);
    h.gopStructure = static_cast<std::uint8_t>(bits_.Get(3));
    h.codeC = static_cast<std::uint8_t>(bits_.Get(4));
  } else {
    // An absent field means the default, not the value of an earlier group, so it has to be
    // assigned here.
    h.gopStructure = 3;
    h.codeC = 1;
  }
  // The writer sets the top bit of these bytes; the mask takes it off again.
  h.codeA = (flags & 0x10) ? static_cast<std::uint8_t>(bits_.Get(8) & 127) : 0;
  h.codeB = (flags & 0x08) ? static_cast<std::uint8_t>(bits_.Get(8) & 127) : 0;
  h.codeD = (flags >> 2) & 1;
  h.customMatrices = (flags >> 1) & 1;
  if (flags & 0x02) {
    for (int i = 0; i < 64; ++i) h.intraMatrix[kZigzagToRaster[i]] = static_cast<std::uint8_t>(bits_.Get(8));
    for (int i = 0; i < 64; ++i) h.nonIntraMatrix[kZigzagToRaster[i]] = static_cast<std::uint8_t>(bits_.Get(8));
  }
  f = h;
  return Done(bits);
}

// Picks up the picture's type, number and vector codes and resets the skip state. The members and
// the picture record change only once every check has passed.
std::uint32_t CMpeg12VideoReader::ParsePictureHeader(std::uint32_t* bits) {
  SavePosition();
  // Covers the 61 fixed bits and the two 4-bit vector fields that a B picture adds.
  if (bits_.Remaining() < 72) return RollBack(bits, kParseNeedData);
  if (bits_.Get(32) != kPictureStart) return RollBack(bits, kParseNotHere);
  const std::uint32_t reference = bits_.Get(10);
  const int codingType = static_cast<int>(bits_.Get(3));
  bits_.Skip(16);  // vbv_delay
  if (codingType < 1 || codingType > 3) return RollBack(bits, kParseNotHere);  // I, P and B only
  // A direction the picture type does not use keeps 1, so it passes the common range check below.
  int forward = 1, backward = 1;
  if (codingType >= 2) {
    bits_.Skip(1);
    forward = static_cast<int>(bits_.Get(3));
  }
  if (codingType == 3) {
    bits_.Skip(1);
    backward = static_cast<int>(bits_.Get(3));
  }
  // extra_bit_picture and its extra information.
  while (bits_.Remaining() > 0 && bits_.Get(1)) bits_.Skip(8);
  Align();
  if (Mpeg2()) {
    if (bits_.Remaining() < 32 + 4 + 16 + 14) return RollBack(bits, kParseNeedData);
    // In MPEG-2 the f_codes that count are in this extension. The header's own 3-bit fields were
    // read only to stay in step and are replaced below.
    bits_.Skip(32 + 4);  // extension start code and identifier
    const int f00 = static_cast<int>(bits_.Get(4));
    bits_.Skip(4);
    const int f10 = static_cast<int>(bits_.Get(4));
    bits_.Skip(4);
    bits_.Skip(14);  // the rest of the picture coding extension
    // Only used directions are taken over: the writer puts 15 in the unused ones, which the range
    // check would refuse.
    if (codingType >= 2) forward = f00;
    if (codingType == 3) backward = f10;
  }
  // f_code 0 is forbidden; MPEG-2 allows up to 9 where it is used.
  if (forward < 1 || backward < 1 || forward > 9 || backward > 9) return RollBack(bits, kParseNotHere);
  if (bits_.Overran()) return RollBack(bits, kParseNeedData);
  PictureRecord& p = *picture_;
  if (haveGroupBase_) {
    p.number = static_cast<double>(groupBase_) + reference;
  } else {
    // Without a group header the 10-bit reference is extended from the previous number. After
    // picture 1020 a reference of 3 is below 1020 - 512, so it becomes 1027 and not 3.
    const double current = p.number > 0 && p.number < 4294967296.0 ? std::trunc(p.number) : 0;
    const std::int64_t c = static_cast<std::int64_t>(current) % 1024;
    std::int64_t t = reference;
    if (t < c - 512) t += 1024;
    p.number = current - static_cast<double>(c) + static_cast<double>(t);
  }
  // Stored as 0 for I, 1 for P and 2 for B, the numbering kMacroblockTypes is searched with.
  p.type = static_cast<std::uint8_t>(codingType - 1);
  forwardCode_ = forward;
  backwardCode_ = backward;
  pending_ = 1;
  incrementRead_ = false;
  return Done(bits);
}

std::uint32_t CMpeg12VideoReader::AlignAndTell(std::uint32_t* bits) {
  Align();
  return Done(bits);
}

std::uint32_t CMpeg12VideoReader::ParseSequenceEnd(std::uint32_t* bits) {
  // Saved before aligning, so that a rollback gives back the padding bits as well.
  SavePosition();
  Align();
  if (bits_.Remaining() < 32) return RollBack(bits, kParseNeedData);
  if (bits_.Get(32) != kSequenceEnd) return RollBack(bits, kParseNotHere);
  return Done(bits);
}

// Enters a slice and resets everything that is predicted inside it. The row in the start code is
// only checked for range, since records follow the order of calls.
void CMpeg12VideoReader::ReadSlice(MacroblockRecord* r) {
  Align();
  const std::uint32_t code = bits_.Get(32);
  if (code < 0x101 || code > 0x1AF) MarkDamaged();  // another start code: the picture ended early
  quantiser_ = static_cast<std::uint8_t>(bits_.Get(5));
  if (quantiser_ == 0) MarkDamaged();
  while (bits_.Remaining() > 0 && bits_.Get(1)) bits_.Skip(8);  // extra_bit_slice and its information
  r->quantiser = quantiser_;
  // 128 is the middle of the 8-bit DC range, the starting value for luma and both chroma
  // components.
  dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 128;
  forward_[0] = forward_[1] = backward_[0] = backward_[1] = 0;
  pending_ = 1;
  incrementRead_ = false;
}

// Produces one skipped macroblock without reading any bits. With an increment of 3, two calls end
// here and bring pending_ down to 1; the third then reads a real macroblock.
void CMpeg12VideoReader::FillSkipped(MacroblockRecord* r) {
  // Tells ParseMacroblock that the macroblock after the run already has its address increment and
  // must not read another.
  incrementRead_ = true;
  --pending_;
  r->quantiser = quantiser_;
  r->cbp = 0;
  for (int b = 0; b < 6; ++b) {
    r->mvx[b] = r->mvy[b] = 0;
    r->dc[b] = 128;
    coefficients_->count[b] = 0;
  }
  dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 128;
  // Outside B pictures a skipped macroblock is a forward copy with zero motion, and it restarts
  // vector prediction.
  if (picture_->type != kPictureB) {
    r->flags = kMbForward;
    forward_[0] = forward_[1] = backward_[0] = backward_[1] = 0;
    return;
  }
  // A skipped B macroblock repeats the previous one's prediction.
  r->flags = previousFlags_;
  // A record holds one vector per block, so backward wins when both directions are in use, just as
  // the second store call does in ParseMacroblock.
  const int* v = (previousFlags_ & kMbBackward) ? backward_ : (previousFlags_ & kMbForward) ? forward_ : nullptr;
  for (int b = 0; b < 4; ++b) {
    r->mvx[b] = v ? v[0] : 0;
    r->mvy[b] = v ? v[1] : 0;
  }
  // The halving truncates towards zero, so -3 becomes -1.
  r->mvx[4] = r->mvx[5] = r->mvx[0] / 2;
  r->mvy[4] = r->mvy[5] = r->mvy[0] / 2;
}

// Decodes a difference, adds it to the predictor and wraps the sum. With f_code 4 (f = 8), code 3
// and residual 5 give 2 * 8 + 5 + 1 = 22; from a predictor of 120 that is 142, which wraps to
// -114.
int CMpeg12VideoReader::ReadVector(int fcode, int predictor) {
  const std::uint32_t next = bits_.Peek(16);
  // A single 1 bit means no difference, and neither sign nor residual follows.
  if (next >> 15) {
    bits_.Skip(1);
    return predictor;
  }
  const int code = MatchCode(next, mpeg4::kMotionCode, 1, 17);
  if (code < 0) {
    MarkDamaged();
    bits_.Skip(1);
    return predictor;
  }
  bits_.Skip(mpeg4::kMotionCode[code].length);
  const bool negative = bits_.Get(1);
  const int f = 1 << (fcode - 1);
  const int residual = fcode > 1 ? static_cast<int>(bits_.Get(fcode - 1)) : 0;
  const int magnitude = (code - 1) * f + residual + 1;
  int v = predictor + (negative ? -magnitude : magnitude);
  // Wrapping keeps vectors within -16f to 16f - 1, which lets a short difference reach any vector
  // in the range.
  if (v < -16 * f) v += 32 * f;
  else if (v > 16 * f - 1) v -= 32 * f;
  return v;
}

int CMpeg12VideoReader::ReadMacroblockType() {
  const std::uint32_t next = bits_.Peek(16);
  const int type = picture_->type;
  for (const mpeg12::MacroblockType& t : mpeg12::kMacroblockTypes) {
    if (t.pictureType != type) continue;
    if ((next >> (16 - t.vlc.length)) == t.vlc.code) {
      bits_.Skip(t.vlc.length);
      return t.flags;
    }
  }
  return -1;
}

// Fills the record for the next position, either from a pending skip run or from the stream.
// Broken syntax marks the reader damaged and still returns the bits consumed.
std::uint32_t CMpeg12VideoReader::ParseMacroblock(const MacroblockContext& /*context*/, MacroblockRecord* r) {
  // Zero padding in front of a start code only lengthens its run of zeros, so this test works
  // before the reader is aligned.
  if (bits_.Remaining() >= 32 && bits_.Peek(23) == 0) ReadSlice(r);  // a start code follows
  if (pending_ > 1) {
    FillSkipped(r);
    return bits_.Consumed();
  }
  // False only for the macroblock that ends a skip run, whose increment was read along with the
  // run.
  if (!incrementRead_) {
    int increment = 0;
    for (;;) {
      const std::uint32_t next = bits_.Peek(16);
      if ((next >> 5) == mpeg12::kAddressEscape.code) {
        bits_.Skip(11);
        // Each escape adds 33, so an increment of 40 is one escape followed by the code for 7.
        increment += 33;
      } else if ((next >> 5) == 0x0F) {
        bits_.Skip(11);  // address stuffing (MPEG-1)
      } else {
        break;
      }
      // Stops a run of escapes at the end of the input or at more positions than the largest
      // picture has.
      if (bits_.Overran() || increment > kMaxSizeMb * kMaxSizeMb) break;
    }
    const int code = MatchCode(bits_.Peek(16), mpeg12::kAddressIncrement, 1, 34);
    if (code < 0) {
      MarkDamaged();
      return bits_.Consumed();
    }
    bits_.Skip(mpeg12::kAddressIncrement[code].length);
    pending_ = increment + code;
  }
  incrementRead_ = false;
  if (pending_ > 1) {
    FillSkipped(r);
    return bits_.Consumed();
  }
  const int flags = ReadMacroblockType();
  if (flags < 0) {
    MarkDamaged();
    return bits_.Consumed();
  }
  r->flags = static_cast<std::uint8_t>(flags);
  if (flags & kMbQuantiser) {
    quantiser_ = static_cast<std::uint8_t>(bits_.Get(5));
    if (quantiser_ == 0) MarkDamaged();
  }
  // Without the quantiser flag the last value stays in force, whether it came from the slice or
  // from an earlier macroblock.
  r->quantiser = quantiser_;
  for (int b = 0; b < 6; ++b) r->mvx[b] = r->mvy[b] = 0;
  auto store = [r](int vx, int vy) {
    for (int b = 0; b < 4; ++b) r->mvx[b] = vx, r->mvy[b] = vy;
    r->mvx[4] = r->mvx[5] = vx / 2;
    r->mvy[4] = r->mvy[5] = vy / 2;
  };
  if (flags & kMbForward) {
    forward_[0] = ReadVector(forwardCode_, forward_[0]);
    forward_[1] = ReadVector(forwardCode_, forward_[1]);
    store(forward_[0], forward_[1]);
  }
  if (flags & kMbBackward) {
    backward_[0] = ReadVector(backwardCode_, backward_[0]);
    backward_[1] = ReadVector(backwardCode_, backward_[1]);
    // Overwrites the forward vector in the record; forward_ still keeps it as the predictor for
    // the next macroblock.
    store(backward_[0], backward_[1]);
  }
  const bool intra = flags & kMbIntra;
  // A P macroblock with neither forward nor intra flag has zero motion, and the next vector is
  // predicted from zero.
  if (picture_->type == kPictureP && !(flags & kMbForward) && !intra) forward_[0] = forward_[1] = 0;
  r->cbp = 0;
  if (flags & kMbPattern) {
    const int pattern = MatchCode(bits_.Peek(16), mpeg12::kPattern, 0, 64);
    if (pattern < 0 || (pattern == 0 && !Mpeg2())) {
      MarkDamaged();
      return bits_.Consumed();
    }
    bits_.Skip(mpeg12::kPattern[pattern].length);
    r->cbp = static_cast<std::uint8_t>(pattern);
  }
  CoefficientRecord& c = *coefficients_;
  for (int b = 0; b < 6; ++b) {
    // Set before the damage test, so that after an error the remaining blocks still hold defined
    // values.
    c.count[b] = 0;
    r->dc[b] = 128;
    if (Damaged()) continue;
    if (intra) {
      const int component = b < 4 ? 0 : b - 3;
      const mpeg12::Vlc* table = b < 4 ? mpeg12::kDcSizeLuma : mpeg12::kDcSizeChroma;
      const int size = MatchCode(bits_.Peek(16), table, 0, 12);
      if (size < 0 || size > 8) {  // 8-bit DC precision: a difference of at most 255
        MarkDamaged();
        continue;
      }
      bits_.Skip(table[size].length);
      int difference = 0;
      if (size) {
        const int v = static_cast<int>(bits_.Get(size));
        // A leading 1 marks a positive difference. With size 3, bits 101 give 5, and bits 010 give
        // 2 - 8 + 1 = -5.
        difference = (v >> (size - 1)) ? v : v - (1 << size) + 1;
      }
      r->dc[b] = dcPredictor_[component] + difference;
      dcPredictor_[component] = r->dc[b];
    }
    // Bit 32 belongs to block 0 and bit 1 to block 5. Intra blocks are coded whatever the pattern
    // says.
    if (intra || (r->cbp & (32 >> b))) {
      const int count = DecodeBlock(intra, c.position[b], c.level[b]);
      if (count < 0) MarkDamaged();
      else c.count[b] = count;
    }
  }
  if (intra) {
    // Intra macroblocks carry no pattern in the stream, so it is rebuilt from the blocks that have
    // coefficients besides DC.
    r->cbp = 0;
    for (int b = 0; b < 6; ++b)
      if (c.count[b] > 0) r->cbp |= static_cast<std::uint8_t>(32 >> b);
    forward_[0] = forward_[1] = backward_[0] = backward_[1] = 0;
  } else {
    // DC prediction runs only through consecutive intra macroblocks.
    dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 128;
  }
  // Kept for FillSkipped, which repeats these flags in B pictures.
  previousFlags_ = r->flags;
  return bits_.Consumed();
}

// Intra blocks start at position 1 because their DC was read by the caller. The loop ends at the
// end-of-block code, at an invalid code, when AppendCoefficient refuses, or once the input has run
// out.
int CMpeg12VideoReader::DecodeBlock(bool intra, std::uint8_t* runs, std::int32_t* levels) {
  int n = 0, position = intra ? 1 : 0;
  for (bool first = !intra;; first = false) {
    if (bits_.Overran()) return -1;
    int run, level;
    // A non-intra block is coded only if it has a coefficient, so end of block (10) cannot come
    // first and the shorter code is unambiguous there.
    if (first && bits_.Peek(1)) {  // the first coefficient's short code '1s'
      bits_.Skip(1);
      run = 0;
      level = bits_.Get(1) ? -1 : 1;
    } else if (bits_.Peek(6) == 1) {  // escape: run, then the level
      bits_.Skip(6);
      run = static_cast<int>(bits_.Get(6));
      if (Mpeg2()) {
        const int v = static_cast<int>(bits_.Get(12));
        // Twelve bits in two's complement: 4095 is -1.
        level = v >= 2048 ? v - 4096 : v;
      } else {
        const int v = static_cast<int>(bits_.Get(8));
        // The bytes 0 and 128 announce a second byte for large levels: 0 then 200 is 200, and 128
        // then 56 is 56 - 256 = -200.
        if (v == 0) level = static_cast<int>(bits_.Get(8));
        else if (v == 128) level = static_cast<int>(bits_.Get(8)) - 256;
        else level = v >= 128 ? v - 256 : v;
      }
      if (level == 0) return -1;
    } else {
      const raw::DecodedCode d = raw::DecodeCoefficient(bits_.Peek(24));
      if (d.kind == raw::DecodedCode::kInvalid) return -1;
      bits_.Skip(d.length);
      if (d.kind == raw::DecodedCode::kEnd) return n;
      run = d.run;
      level = d.level;
    }
    if (!AppendCoefficient(runs, levels, n, position, run, level)) return -1;
  }
}

}  // namespace dvr::usb
