/*
 * Turns picture and macroblock records into MPEG-4 bits, in a standard form and in a private one.
 * The base class writes picture, group and parameter headers, skip codes, vectors and DC
 * differences; the derived classes supply timing, stuffing and the macroblock layout.
 * WritePictureHeader must come before a picture's macroblocks, because it clears the vector
 * predictors that WriteVectors reads and updates. Macroblocks are expected in raster order:
 * prediction reads the left and upper neighbours, and the standard path resets state at column 0
 * and at the first macroblock.
 */
#include "codec/mpeg4_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codec/box_vol.h"
#include "codec/coefficient_runs.h"
#include "codec/mpeg4_tables.h"
#include "codec/quant_scales.h"
#include "codec/time_code.h"

namespace dvr::usb {
namespace {

constexpr std::uint32_t kVopStart = 0x1B6;
constexpr std::uint32_t kGroupStart = 0x1B3;
constexpr std::uint32_t kUserDataStart = 0x1B2;
constexpr std::uint32_t kSequenceEndCode = 0x1B1;
// Ticks per second. A remainder of 0..29999 fits the 15 bits used for vop_time_increment.
constexpr std::uint32_t kTimeResolution = 30000;

// The middle value without sorting: for 3, 9, 5 it is max(3, min(9, 5)) = 5.
int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Tests all four entries whether or not the macroblock has four vectors, so a one-vector record
// must not leave stale values in entries 1..3.
bool ZeroVectors(const MacroblockRecord& r) {
  for (int b = 0; b < 4; ++b)
    if (r.mvx[b] || r.mvy[b]) return false;
  return true;
}

// Length of v without leading zeros: 0 gives 0, 5 gives 3. Callers pass values that are not
// negative.
int BitsNeeded(int v) {
  int n = 0;
  for (unsigned u = static_cast<unsigned>(v); u; u >>= 1) ++n;
  return n;
}

std::uint32_t PictureNumber(double number) {
  // The range test comes before the cast, since converting a double outside the target's range is
  // undefined. NaN fails the comparison and gives 0 too.
  return number > 0 && number < 4294967296.0 ? static_cast<std::uint32_t>(number) : 0;
}

// Whole-level DC prediction value of a block that is not intra, in 1/64 units.
int DefaultDc(int block, int quantiser) {
  // The clamp keeps the index inside the scaler tables. 65536 is 1024 * 64, so a scaler of 8 gives
  // 8192, which is 128 whole levels.
  const int q = std::clamp(quantiser, 0, 31);
  return 65536 / (block < 4 ? kLumaDcScaler[q] : kChromaDcScaler[q]);
}

// The three DC candidates of `block`: left (A), above-left (B), above (C),
// each a macroblock (the current one or a neighbour) and its block.
struct DcNeighbour {
  const MacroblockRecord* mb;
  int block;
};
// Luma blocks are numbered 0 1 over 2 3, so block 0 takes its left neighbour from block 1 of the
// left macroblock and the one above from block 2 of the macroblock above. A chroma block (4, 5)
// uses the same block of the neighbours. Entries may point to &r itself, whose earlier blocks are
// then the candidates.
void DcNeighbours(const MacroblockContext& ctx, const MacroblockRecord& r, int b, DcNeighbour out[3]) {
  switch (b) {
    case 0: out[0] = {ctx.left, 1}, out[1] = {ctx.aboveLeft, 3}, out[2] = {ctx.above, 2}; break;
    case 1: out[0] = {&r, 0}, out[1] = {ctx.above, 2}, out[2] = {ctx.above, 3}; break;
    case 2: out[0] = {ctx.left, 3}, out[1] = {ctx.left, 1}, out[2] = {&r, 0}; break;
    case 3: out[0] = {&r, 2}, out[1] = {&r, 0}, out[2] = {&r, 1}; break;
    default: out[0] = {ctx.left, b}, out[1] = {ctx.aboveLeft, b}, out[2] = {ctx.above, b}; break;
  }
}

// Whether neighbour `mb` of the current macroblock lies inside the picture.
bool Inside(const MacroblockContext& ctx, const MacroblockRecord& r, const MacroblockRecord* mb) {
  // Position decides as well as the pointer: a neighbour that is not null still counts as outside
  // at the left or top edge. The last return serves the macroblock above.
  if (!mb) return false;
  if (mb == &r) return true;
  if (mb == ctx.left) return r.column > 0;
  if (mb == ctx.aboveLeft) return r.column > 0 && r.row > 0;
  return r.row > 0;  // above
}

// Picks the standard's gradient predictor among the candidates A, B, C.
int Gradient(int a, int b, int c) { return std::abs(a - b) < std::abs(b - c) ? c : a; }

}  // namespace

// ---- shared headers --------------------------------------------------------

std::int32_t CMpeg4WriterBase::WritePictureHeader() {
  const PictureRecord& p = *picture_;
  const int type = p.type & 3;
  out_.Put(kVopStart, 32);
  out_.Put(static_cast<std::uint32_t>(type), 2);  // vop_coding_type
  // Virtual, and called before the not-coded return, so a picture that is not coded still moves
  // the standard writer's time base.
  WriteTime(type);
  out_.Put(type != kPictureNotCoded, 1);           // vop_coded
  // Predictors must not carry over from the previous picture, as a decoder starts each one from
  // zero.
  forward_[0] = forward_[1] = backward_[0] = backward_[1] = 0;
  for (auto& u : used_) u[0] = u[1] = 0;
  if (type == kPictureNotCoded) return Bits();
  if (type == kPictureP) out_.Put(0, 1);  // vop_rounding_type
  // intra_dc_vlc_thr 0 and vop_quant: at this point the picture's quantiser
  // sum holds the first macroblock's quantiser.
  const double q = p.quantiser > 0 && p.quantiser < 32 ? p.quantiser : 0;
  // Eight bits at once: three zeros for the threshold, then five for the quantiser. The fraction
  // is dropped, so 12.7 goes out as 12.
  out_.Put(static_cast<std::uint32_t>(q) & 31, 8);
  // The code 4 fixes the vector range that WriteVectorDifference wraps to and its three residual
  // bits, so these must change together.
  if (type != kPictureI) out_.Put(4, 3);  // vop_fcode_forward
  if (type == kPictureB) out_.Put(4, 3);  // vop_fcode_backward
  return Bits();
}

void CMpeg4WriterBase::WriteTime(int /*type*/) {
  out_.Put(0, 1);                                          // modulo_time_base
  out_.Put(1, 1);                                          // marker
  // The counter wraps at 32768: picture 32769 goes out as 1.
  out_.Put(PictureNumber(picture_->number) & 0x7FFF, 15);  // vop_time_increment: the picture counter
  out_.Put(1, 1);                                          // marker
}

std::int32_t CMpeg4WriterBase::WriteSequenceEnd() {
  // A start code must begin on a byte boundary, so the open byte is filled with zeros.
  if (const int pending = out_.Pending()) out_.Put(0, 8 - pending);
  out_.Put(kSequenceEndCode, 32);
  return Bits();
}

void CMpeg4WriterBase::WriteGroupHeader() {
  const std::uint32_t tc = NumberToTimeCode(picture_->number, format_->frameRate);
  // The time code holds hours from bit 19, minutes from bit 13 and seconds from bit 6; 01:02:03
  // gives 3723. A writer that keeps a time base restarts it here, as a decoder does on reading the
  // group header.
  GroupTimeBase(((tc >> 19) & 31) * 3600 + ((tc >> 13) & 63) * 60 + ((tc >> 6) & 63));
  out_.Put(kGroupStart, 32);
  out_.Put((tc >> 6) & 0x3FFFF, 18);  // hours, minutes, marker, seconds
  // With the 18 bits before it this makes three whole bytes, so the user data start code is
  // aligned provided the caller was aligned on entry.
  out_.Put(0b000111, 6);              // closed_gov 0, broken_link 0, stuffing '0111'
  out_.Put(kUserDataStart, 32);
}

void CMpeg4WriterBase::WriteParameterBlock(bool passThroughFlag) {
  const FormatBlock& f = *format_;
  // Fields at their usual values are left out, and the flag byte tells the reader which follow.
  // The optional bytes must therefore be sent in the order of the flags; codeD has a flag but no
  // byte of its own.
  const bool structure = f.gopStructure != 2 || f.codeC != 1;
  const bool a = f.codeA != 4, b = f.codeB != 4, d = f.codeD != 0, m = f.customMatrices != 0;
  out_.Put(0xF0, 8);
  out_.Put(0xC0u | structure << 5 | a << 4 | b << 3 | d << 2 | m << 1, 8);
  out_.Put(0x80, 8);
  // Ticks per picture: 25 pictures a second give 1200, or 0x84B0 with the flag in the top bit. A
  // rate of 0, or one so low that the period needs more than 15 bits, sends 0.
  const double period = f.frameRate > 0 ? std::trunc(kTimeResolution / f.frameRate) : 0;
  const std::uint32_t flag = passThroughFlag ? 1 : (f.mpeg4Flag ? 1 : 0);
  out_.Put(flag << 15 | (period >= 0 && period < 32768 ? static_cast<std::uint32_t>(period) : 0), 16);
  // Width in the upper byte, height in the lower: 45 by 36 macroblocks give 0x2D24.
  out_.Put(static_cast<std::uint32_t>(f.widthMb) * 256 + static_cast<std::uint32_t>(f.heightMb), 16);
  if (structure) out_.Put((f.gopStructure + 8u) * 16 + f.codeC, 8);
  if (a) out_.Put(f.codeA + 128u, 8);
  if (b) out_.Put(f.codeB + 128u, 8);
  if (m) {
    // The format keeps the matrices in raster order, while the stream has them in zigzag order.
    for (int i = 0; i < 64; ++i) out_.Put(f.intraMatrix[kZigzagToRaster[i]], 8);
    for (int i = 0; i < 64; ++i) out_.Put(f.nonIntraMatrix[kZigzagToRaster[i]], 8);
  }
}

// ---- shared macroblock parts -------------------------------------------------

bool CMpeg4WriterBase::WriteSkip(const MacroblockRecord& r, int cbp, bool compact, MacroblockIndexEntry* entry) {
  const int type = picture_->type & 3;
  // Intra macroblocks and those with any vector set must be sent in full, even with an empty
  // pattern.
  const bool notCoded = cbp == 0 && !(r.flags & kMbIntra) && ZeroVectors(r);
  if (!compact) {
    if (type == kPictureP && notCoded) out_.Put(1, 1);  // not_coded
    else if (type == kPictureB && cbp == 0 && (r.flags & kMbDirect)) out_.Put(1, 1);  // modb
    else return false;
  } else {
    if (!notCoded) return false;
    // Compact B pictures need a second bit for the direction: 0 for forward, 1 otherwise.
    if (type == kPictureB) out_.Put((r.flags & kMbForward) ? 0b10 : 0b11, 2);
    else out_.Put(1, 1);
  }
  // Ends the entry without going through FinishEntry, so the predictor fields are not written
  // here.
  EndEntry(entry);
  return true;
}

void CMpeg4WriterBase::WriteIntraHeader(int cbp) {
  // The pattern has luma in its upper four bits and chroma in its lower two. For 45 (101101) the
  // chroma index is 1 and the luma index 11. It must lie in 0..63 to stay inside the tables.
  const mpeg4::Vlc m = mpeg4::kMcbpcIntra[cbp & 3];
  out_.Put(m.code, m.length);
  out_.Put(0, 1);  // ac_pred_flag
  const mpeg4::Vlc y = mpeg4::kCbpy[cbp >> 2];
  out_.Put(y.code, y.length);
}

void CMpeg4WriterBase::WriteInterHeader(const MacroblockRecord& r, int cbp, bool compact) {
  const bool intra = r.flags & kMbIntra;
  out_.Put(0, 1);  // not_coded
  if (compact && (picture_->type & 3) == kPictureB) {
    if (r.flags & kMbForward) out_.Put(1, 1);
    else if (r.flags & kMbBackward) out_.Put(0b01, 2);
    else out_.Put(0b00, 2);
  }
  // Intra wins over the four-vector flag. The macroblock types used here carry no quantiser
  // change, so vop_quant holds throughout the picture.
  const mpeg4::Vlc* table = intra ? mpeg4::kMcbpcInterIntra
                            : (r.flags & kMbFourVectors) ? mpeg4::kMcbpcInterFour
                                                         : mpeg4::kMcbpcInter;
  out_.Put(table[cbp & 3].code, table[cbp & 3].length);
  if (intra) out_.Put(0, 1);  // ac_pred_flag
  // Inversion gives inter blocks the short code for an empty luma pattern: 0 becomes index 15,
  // whose code has two bits.
  const mpeg4::Vlc y = mpeg4::kCbpy[intra ? cbp >> 2 : (cbp >> 2) ^ 15];
  out_.Put(y.code, y.length);
}

void CMpeg4WriterBase::WriteVectorDifference(int d) {
  // The decoder wraps its sum the same way, so a difference of 300 can go out as -212, which is
  // 300 - 512.
  d = ((d + 256) & 511) - 256;  // f_code 4: [-256, 255] half samples
  if (d == 0) {
    out_.Put(1, 1);
    return;
  }
  // One is subtracted because zero has its own code. For d = -13, a is 12: motion code 2, sign 1,
  // residual 4. At d = -256, a is 255 and the code is 32, the last table entry.
  const int a = std::abs(d) - 1;
  const mpeg4::Vlc v = mpeg4::kMotionCode[(a >> 3) + 1];
  out_.Put(v.code, v.length);
  out_.Put(d < 0, 1);
  out_.Put(static_cast<std::uint32_t>(a & 7), 3);
}

void CMpeg4WriterBase::WriteVectors(const MacroblockContext& ctx, const MacroblockRecord& r) {
  const int n = (r.flags & kMbFourVectors) ? 4 : 1;
  if ((picture_->type & 3) == kPictureB) {
    // In B pictures the predictor is the last vector sent in the same direction, and it moves on
    // after each vector.
    int* p = (r.flags & kMbForward) ? forward_ : backward_;
    for (int k = 0; k < n; ++k) {
      used_[k][0] = p[0];
      used_[k][1] = p[1];
      WriteVectorDifference(r.mvx[k] - p[0]);
      WriteVectorDifference(r.mvy[k] - p[1]);
      p[0] = r.mvx[k];
      p[1] = r.mvy[k];
    }
    return;
  }
  const int lastColumn = format_->widthMb - 1;
  for (int k = 0; k < n; ++k) {
    // Candidates left (A), above (B), above right (C) of block k.
    struct Candidate {
      const MacroblockRecord* mb;
      int block;
      bool valid;
    } c[3];
    // Block 0 also serves the one-vector case. Neighbours are read by block without a look at
    // their flags, so their records must hold usable values in all four vector entries.
    const bool up = r.row > 0, leftIn = r.column > 0, rightIn = r.column < lastColumn;
    switch (k) {
      case 0: c[0] = {ctx.left, 1, leftIn}, c[1] = {ctx.above, 2, up}, c[2] = {ctx.aboveRight, 2, up && rightIn}; break;
      case 1: c[0] = {&r, 0, true}, c[1] = {ctx.above, 3, up}, c[2] = {ctx.aboveRight, 2, up && rightIn}; break;
      case 2: c[0] = {ctx.left, 3, leftIn}, c[1] = {&r, 0, true}, c[2] = {&r, 1, true}; break;
      default: c[0] = {&r, 2, true}, c[1] = {&r, 0, true}, c[2] = {&r, 1, true}; break;
    }
    int x[3], y[3], valid = 0, lastValid = 0;
    for (int i = 0; i < 3; ++i) {
      // A missing record counts as outside the picture, whatever its position says.
      if (!c[i].mb) c[i].valid = false;
      x[i] = c[i].valid ? c[i].mb->mvx[c[i].block] : 0;
      y[i] = c[i].valid ? c[i].mb->mvy[c[i].block] : 0;
      if (c[i].valid) ++valid, lastValid = i;
    }
    // One candidate outside counts as 0; with two outside the third is the
    // predictor; with none inside the predictor is 0.
    const int px = valid == 1 ? x[lastValid] : Median(x[0], x[1], x[2]);
    // In the top row a one-vector macroblock has the left neighbour alone and takes its vector
    // unchanged. At column 0 with 6 above and 10 above right, the median of 0, 6, 10 gives 6.
    const int py = valid == 1 ? y[lastValid] : Median(y[0], y[1], y[2]);
    used_[k][0] = px;
    used_[k][1] = py;
    WriteVectorDifference(r.mvx[k] - px);
    WriteVectorDifference(r.mvy[k] - py);
  }
}

void CMpeg4WriterBase::WriteDcDifference(int block, int difference) {
  // Keeps the size at 12 or less, the last entry of the size tables.
  difference = std::clamp(difference, -4095, 4095);
  const int size = BitsNeeded(std::abs(difference));
  const mpeg4::Vlc v = block < 4 ? mpeg4::kDcSizeLuma[size] : mpeg4::kDcSizeChroma[size];
  out_.Put(v.code, v.length);
  if (size) {
    // Negative values are sent as value + 2^size - 1, so a leading 0 marks them: 5 goes out as
    // 101, and -5 as -5 + 8 - 1 = 2, which is 010.
    out_.Put(static_cast<std::uint32_t>(difference > 0 ? difference : difference + (1 << size) - 1), size);
    if (size > 8) out_.Put(1, 1);  // marker
  }
}

void CMpeg4WriterBase::FinishEntry(MacroblockIndexEntry* entry) {
  EndEntry(entry);
  // EndEntry is called even for a null entry; the fields below need a real one.
  if (!entry) return;
  entry->mv[0] = static_cast<std::int16_t>(used_[0][0]);
  entry->mv[1] = static_cast<std::int16_t>(used_[0][1]);
  entry->mv[2] = entry->mv[3] = static_cast<std::int16_t>(used_[2][0]);
}

// ---- CMpeg4VideoWriter -----------------------------------------------------

std::int32_t CMpeg4VideoWriter::WriteSequenceHeader() {
  const FormatBlock& f = *format_;
  const BoxVolMatrices matrices{f.intraMatrix, f.nonIntraMatrix};
  const std::vector<std::uint8_t> vol =
      BuildBoxVolHeader(f.widthMb * 16, f.heightMb * 16, f.frameRate, f.customMatrices ? &matrices : nullptr,
                        f.gopStructure == 3);  // with B pictures
  // FinishPicture adds a whole stuffing byte when already aligned, hence the test.
  if (!out_.Aligned()) FinishPicture();
  out_.PutBytes(vol.data(), static_cast<std::uint32_t>(vol.size()));
  return Bits();
}

void CMpeg4VideoWriter::GroupTimeBase(std::uint64_t seconds) {
  timeBase_ = seconds;
  haveTimeBase_ = true;
}

void CMpeg4VideoWriter::WriteTime(int type) {
  // The picture's time at the layer's fixed period: whole seconds as
  // modulo_time_base ('1' per second since the reference second), the rest
  // in units of 1/30000.
  const std::uint64_t period = static_cast<std::uint64_t>(BoxVolPictureIncrement(format_->frameRate));
  // At a period of 1001, picture 100 falls at 100100 ticks: 3 whole seconds and 10100 left. A
  // period of 0 is replaced by 1 so that time still advances.
  const std::uint64_t time = std::uint64_t{PictureNumber(picture_->number)} * (period ? period : 1);
  const std::uint64_t seconds = time / kTimeResolution;
  if (!haveTimeBase_) {  // the first picture sets the reference
    timeBase_ = previousBase_ = seconds;
    haveTimeBase_ = true;
  }
  const bool b = type == kPictureB;
  if (!b && seconds < timeBase_) timeBase_ = seconds;  // numbers went back: count on from here
  const std::uint64_t reference = b ? previousBase_ : timeBase_;
  // A jump of more than a few minutes is a new start rather than time.
  const std::uint64_t elapsed = seconds > reference ? std::min<std::uint64_t>(seconds - reference, 255) : 0;
  for (std::uint64_t i = 0; i < elapsed; ++i) out_.Put(1, 1);
  out_.Put(0, 1);
  if (!b) {
    previousBase_ = timeBase_;
    timeBase_ += elapsed;
  }
  out_.Put(1, 1);  // marker
  out_.Put(static_cast<std::uint32_t>(time % kTimeResolution), 15);
  out_.Put(1, 1);  // marker
}

std::int32_t CMpeg4VideoWriter::WriteSecondHeader(const StreamText* text) {
  if (!out_.Aligned()) FinishPicture();
  WriteGroupHeader();
  if (text && text->text[0]) {
    out_.Put(0xF1, 8);
    // The text section starts with F1, holds at most 127 characters and ends with a zero byte. The
    // cast keeps characters above 127 from being sign-extended.
    for (int i = 0; i < 127 && text->text[i]; ++i) out_.Put(static_cast<std::uint8_t>(text->text[i]), 8);
    out_.Put(0, 8);
  }
  WriteParameterBlock(false);
  return Bits();
}

std::int32_t CMpeg4VideoWriter::FinishPicture() {
  // With 3 bits pending this sends 0 and then 1111. With 7 pending the 0 alone completes the byte,
  // and on an aligned stream the result is 0x7F.
  out_.Put(0, 1);
  if (const int pending = out_.Pending()) out_.Put((1u << (8 - pending)) - 1, 8 - pending);
  return Bits();
}

void CMpeg4VideoWriter::WriteIntraDc(const MacroblockContext& ctx, const MacroblockRecord& r, int b) {
  DcNeighbour n[3];
  DcNeighbours(ctx, r, b, n);
  int v[3];
  for (int i = 0; i < 3; ++i) {
    // In 1/64 units: an intra neighbour's level, else 1024 / scaler.
    const bool intra = Inside(ctx, r, n[i].mb) && (n[i].mb->flags & kMbIntra);
    v[i] = intra ? n[i].mb->dc[n[i].block] * 64 : DefaultDc(b, r.quantiser);
  }
  // The gradient is compared in 1/64 units and rounded once at the end: 6553, the default for a
  // scaler of 10, becomes 102.
  const int predicted = (Gradient(v[0], v[1], v[2]) + 32) >> 6;
  WriteDcDifference(b, r.dc[b] - predicted);
}

// Overwrites runs_ and levels_, which WriteCoefficients then reads, so the two calls must stay
// paired per block.
int CMpeg4VideoWriter::CollectBlock(int block) { return CollectCoefficients(*coefficients_, block, runs_, levels_); }

// Tries four forms in turn: the plain code, an escape with the level reduced, an escape with the
// run reduced, and a fixed-length escape of 30 bits. A count of 0 writes nothing.
void CMpeg4VideoWriter::WriteCoefficients(bool intra, int count) {
  const mpeg4::Vlc escape = mpeg4::kEscape;
  for (int i = 0; i < count; ++i) {
    const int last = i == count - 1;
    const int run = runs_[i];
    // Keeps the level within the 12-bit signed field of the last form.
    const int level = std::clamp(levels_[i], -2047, 2047);
    const int magnitude = std::abs(level);
    const bool negative = level < 0;
    if (magnitude < mpeg4::kCodedLevels && run < 64) {
      if (const std::uint32_t c = mpeg4::kSignedCodes.codes[intra][last][run][magnitude]) {
        out_.Put(c >> 8 | negative, static_cast<int>(c & 0xFF));  // code and sign
        continue;
      }
    }
    mpeg4::Vlc v;
    // Intra, last 0, run 1, level 12: the largest coded level is 10, so the code for level 2 goes
    // out after the escape and a 0 bit.
    const int maxLevel = mpeg4::MaxLevel(intra, last, run);
    if (maxLevel > 0 && magnitude > maxLevel &&
        (v = mpeg4::CoefficientCode(intra, last, run, magnitude - maxLevel)).length) {
      out_.Put(escape.code, escape.length);
      out_.Put(0, 1);
      out_.Put(static_cast<std::uint32_t>(v.code) << 1 | negative, v.length + 1);  // code and sign
      continue;
    }
    // Intra, last 0, run 16, level 1: no row exists for that run and the largest run is 14, so the
    // code for run 16 - 14 - 1 = 1 is sent.
    const int maxRun = mpeg4::MaxRun(intra, last, magnitude);
    if (maxRun >= 0 && run > maxRun && (v = mpeg4::CoefficientCode(intra, last, run - maxRun - 1, magnitude)).length) {
      out_.Put(escape.code, escape.length);
      out_.Put(0b10, 2);
      out_.Put(static_cast<std::uint32_t>(v.code) << 1 | negative, v.length + 1);  // code and sign
      continue;
    }
    out_.Put(escape.code, escape.length);
    out_.Put(0b11, 2);
    out_.Put(static_cast<std::uint32_t>(last), 1);
    out_.Put(static_cast<std::uint32_t>(run), 6);
    out_.Put(1, 1);
    // Two's complement in 12 bits: -40 becomes 0xFD8.
    out_.Put(static_cast<std::uint32_t>(level) & 0xFFF, 12);
    out_.Put(1, 1);
  }
}

std::int32_t CMpeg4VideoWriter::WriteMacroblock(const MacroblockContext& ctx, const MacroblockRecord& r,
                                                MacroblockIndexEntry* entry) {
  BeginEntry(r, entry);
  const int type = picture_->type & 3;
  const bool compact = IsCompact();
  // Standard signalling: a B picture's vector predictors start afresh on
  // every macroblock row, and where the anchor's macroblock went out not
  // coded nothing is sent (the decoder copies the forward reference).
  if (!compact) {
    if (type == kPictureB) {
      // Must come before the skip test below, or a skipped macroblock at column 0 would leave the
      // previous row's predictors in place.
      if (r.column == 0) forward_[0] = forward_[1] = backward_[0] = backward_[1] = 0;
      if (anchorSkips_.Skipped(r.column, r.row)) {
        EndEntry(entry);
        return Bits();
      }
    } else if (r.column == 0 && r.row == 0) {
      anchorSkips_.BeginAnchor(format_->widthMb, format_->heightMb);
    }
  }
  const int cbp = EffectivePattern(r, *coefficients_);
  if (WriteSkip(r, cbp, compact, entry)) {
    // Recorded for the B pictures that follow, which send nothing at this position under standard
    // signalling.
    if (type == kPictureP) anchorSkips_.Mark(r.column, r.row, true);
    return Bits();
  }
  bool intra = r.flags & kMbIntra;
  if (type == kPictureI && !compact) {
    intra = true;  // an I-VOP holds intra macroblocks only
    WriteIntraHeader(cbp);
  } else if (type != kPictureB || compact) {
    WriteInterHeader(r, cbp, compact);
    if (!intra) WriteVectors(ctx, r);
  } else {
    intra = false;  // a B-VOP has no intra macroblocks
    // modb says whether the six pattern bits follow.
    out_.Put(cbp == 0 ? 0b01 : 0b00, 2);  // modb
    if (r.flags & kMbDirect) out_.Put(1, 1);
    else if ((r.flags & kMbForward) && (r.flags & kMbBackward)) out_.Put(0b01, 2);
    else if (r.flags & kMbForward) out_.Put(0b0001, 4);
    else out_.Put(0b001, 3);
    if (cbp) out_.Put(static_cast<std::uint32_t>(cbp), 6);
    WriteVectors(ctx, r);
  }
  // Block by block: an intra block's DC, then its coefficients.
  for (int b = 0; b < 6; ++b) {
    if (intra) WriteIntraDc(ctx, r, b);
    // Bit 5 is block 0 and bit 0 is block 5, so a pattern of 100001 sends coefficients for the
    // first and the last block.
    if (cbp & (32 >> b)) WriteCoefficients(intra, CollectBlock(b));
  }
  FinishEntry(entry);
  return Bits();
}

// ---- CMpeg4PassThroughWriter -------------------------------------------------

void CMpeg4PassThroughWriter::Fill() {
  // Writing the value 1 in the remaining width gives the zeros and the final one: with 3 bits
  // pending it sends 00001.
  if (const int pending = out_.Pending()) out_.Put(1, 8 - pending);
}

std::int32_t CMpeg4PassThroughWriter::WriteSequenceHeader() {
  // The fields below add up to 128 bits, so an aligned stream stays aligned after the 16 bytes.
  // The 13-bit sizes hold up to 511 macroblocks.
  const FormatBlock& f = *format_;
  out_.Put(0x100, 32);
  out_.Put(0x120, 32);
  out_.Put(1, 1);
  out_.Put(kTimeResolution, 16);
  out_.Put(1, 1);
  out_.Put(1, 1);  // fixed_vop_rate
  out_.Put(static_cast<std::uint32_t>(BoxVolPictureIncrement(f.frameRate)), 15);
  out_.Put(1, 1);
  out_.Put(static_cast<std::uint32_t>(f.widthMb) * 16, 13);
  out_.Put(1, 1);
  out_.Put(static_cast<std::uint32_t>(f.heightMb) * 16, 13);
  out_.Put(0b01, 2);
  return Bits();
}

std::int32_t CMpeg4PassThroughWriter::WriteSecondHeader(const StreamText* /*text*/) {
  // The group start code needs a byte boundary, and Fill adds nothing if the stream is already on
  // one.
  Fill();
  WriteGroupHeader();
  WriteParameterBlock(true);
  return Bits();
}

std::int32_t CMpeg4PassThroughWriter::FinishPicture() {
  Fill();
  return Bits();
}

std::int32_t CMpeg4PassThroughWriter::WriteMacroblock(const MacroblockContext& ctx, const MacroblockRecord& r,
                                                      MacroblockIndexEntry* entry) {
  BeginEntry(r, entry);
  const int type = picture_->type & 3;
  const int cbp = r.cbp & 63;  // the copied codes follow the chip's own pattern
  // Compact signalling is used whatever the format's flag says. A skipped macroblock returns
  // before Fill, so the next one may start inside a byte.
  if (WriteSkip(r, cbp, true, entry)) return Bits();
  const bool intra = (r.flags & kMbIntra) || type == kPictureI;
  if (type == kPictureI) {
    WriteIntraHeader(cbp);
  } else {
    WriteInterHeader(r, cbp, true);
    if (!intra) WriteVectors(ctx, r);
  }
  if (intra) {
    // DC levels predicted from the neighbours' entries as they stand; a
    // neighbour outside the picture counts as 1024 / scaler in whole levels.
    for (int b = 0; b < 6; ++b) {
      DcNeighbour n[3];
      DcNeighbours(ctx, r, b, n);
      int v[3];
      // Unlike WriteIntraDc, this does not ask whether the neighbour is intra, and it rounds the
      // default before the gradient is taken.
      for (int i = 0; i < 3; ++i)
        v[i] = Inside(ctx, r, n[i].mb) ? n[i].mb->dc[n[i].block] : (DefaultDc(b, r.quantiser) + 32) >> 6;
      WriteDcDifference(b, r.dc[b] - Gradient(v[0], v[1], v[2]));
    }
  }
  // The texture is copied as whole bytes, so the header, vectors and DC codes must be closed to a
  // byte boundary first. All six DC differences therefore precede the coefficients instead of
  // alternating with them.
  Fill();
  const CoefficientRecord& c = *coefficients_;
  if (c.textureBytes && c.textureLength) out_.PutBytes(c.textureBytes, c.textureLength);
  FinishEntry(entry);
  return Bits();
}

}  // namespace dvr::usb
