/*
 * Reads headers and macroblocks bit by bit into the shared format, picture and coefficient
 * records. The layer header gives the tick rate and picture period, the group header the whole
 * second to count from, and the picture header turns both into a picture number and sets the
 * quantiser and vector ranges the macroblocks start with. Macroblocks must come in raster order,
 * since vectors and intra DC values are predicted from neighbouring records and the quantiser
 * carries over from one to the next. A header that fails goes back to its saved position; a
 * macroblock that fails marks the picture damaged.
 */
#include "codec/mpeg4_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codec/coefficient_runs.h"
#include "codec/mpeg4_decode.h"
#include "codec/mpeg4_tables.h"
#include "codec/quant_scales.h"
#include "codec/vlc_match.h"

namespace dvr::usb {
namespace {

constexpr std::uint32_t kGroupStart = 0x1B3, kUserDataStart = 0x1B2, kVopStart = 0x1B6;

// The middle of three values without sorting: for 5, -2 and 3 the inner results are -2 and 3, and
// the larger, 3, is the median.
int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// The DC prediction value of a block that is not intra: 1024 / scaler in
// units of 1/64.
int ResetValue(int block, int quantiser) {
  // Keeps the table index within 0 to 31 whatever quantiser is passed.
  const int q = std::clamp(quantiser, 0, 31);
  const int scaler = block < 4 ? kLumaDcScaler[q] : kChromaDcScaler[q];
  // Division rounded to nearest; 65536 is 1024 x 64. A scaler of 8 gives 8192, which is 128 in
  // whole units.
  return (65536 + scaler / 2) / scaler;
}

// MCBPC codes: I-VOPs (types 3, 4) and P-VOPs (types 0-4), as type x 4 +
// chroma pattern, and the stuffing codes.
struct McbpcCode {
  // The code's value, right-aligned in its length: {1, 3} stands for the bits 001.
  std::uint16_t code;
  std::uint8_t length;
  std::uint8_t type, chroma;
};
constexpr McbpcCode kIntraMcbpc[] = {{1, 1, 3, 0}, {1, 3, 3, 1}, {2, 3, 3, 2}, {3, 3, 3, 3},
                                     {1, 4, 4, 0}, {1, 6, 4, 1}, {2, 6, 4, 2}, {3, 6, 4, 3}};
constexpr McbpcCode kInterMcbpc[] = {
    {1, 1, 0, 0}, {3, 4, 0, 1}, {2, 4, 0, 2}, {5, 6, 0, 3}, {3, 3, 1, 0}, {7, 7, 1, 1}, {6, 7, 1, 2},
    {5, 9, 1, 3}, {2, 3, 2, 0}, {5, 7, 2, 1}, {4, 7, 2, 2}, {5, 8, 2, 3}, {3, 5, 3, 0}, {4, 8, 3, 1},
    {3, 8, 3, 2}, {3, 7, 3, 3}, {4, 6, 4, 0}, {4, 9, 4, 1}, {3, 9, 4, 2}, {2, 9, 4, 3}};

}  // namespace

CMpeg4VideoReader::CMpeg4VideoReader(FormatBlock* format, PictureRecord* picture, CoefficientRecord* coefficients)
    : CBitstreamReader(format, picture, coefficients) {
  // Only fields still unset get a default, so values the owner has already filled in survive. The
  // defaults for gopStructure and codeA to codeC are the ones ParseSecondHeader falls back to when
  // a stream leaves them out.
  FormatBlock& f = *format_;
  if (f.layout == kUnsetByte) f.layout = 0;
  if (f.codeD == kUnsetByte) f.codeD = 0;
  if (f.gopStructure == kUnsetByte) f.gopStructure = 2;
  if (f.codeC == kUnsetByte) f.codeC = 1;
  if (f.codeA == kUnsetByte) f.codeA = 4;
  if (f.codeB == kUnsetByte) f.codeB = 4;
  if (f.customMatrices == kUnsetByte) f.customMatrices = 0;
  if (f.mpeg4Flag == kUnsetByte) f.mpeg4Flag = 1;
  picture_->number = 0;
}

// Fields are gathered in a copy of the format block and stored only once the whole header has been
// read, so a refused or cut-off header leaves the format and the timing as they were.
std::uint32_t CMpeg4VideoReader::ParseSequenceHeader(std::uint32_t* bits) {
  SavePosition();
  if (bits_.Remaining() < 32) return RollBack(bits, kParseNeedData);
  if (bits_.Peek(27) != 0x100 >> 5) return RollBack(bits, kParseNotHere);  // 00 00 01 00..1F
  bits_.Skip(32);
  // 74 bits reach from the layer's start code to the last flag of the control parameters with the
  // optional fields before it present. Reads beyond that are covered by the Overran check at the
  // end.
  if (bits_.Remaining() < 74) return RollBack(bits, kParseNeedData);
  if (bits_.Peek(28) != 0x12) return RollBack(bits, kParseNotHere);  // 00 00 01 20..2F
  bits_.Skip(32);
  bits_.Skip(9);  // random access, object type
  if (bits_.Get(1)) bits_.Skip(7);  // version and priority
  if (bits_.Get(4) == 15) bits_.Skip(16);  // extended aspect ratio
  if (bits_.Get(1)) {  // control parameters
    bits_.Skip(3);
    if (bits_.Get(1)) bits_.Skip(79);
  }
  const std::uint32_t shape = bits_.Get(2);
  bits_.Skip(1);
  const std::uint32_t resolution = bits_.Get(16);
  bits_.Skip(1);
  FormatBlock h = *format_;
  if (shape != 0 || resolution == 0) return RollBack(bits, kParseNotHere);  // rectangular layers only
  double period;
  if (bits_.Get(1)) {
    // The increment is as wide as the resolution needs: the smallest n, at least 1, with 2^n not
    // below it. A resolution of 30000 gives 15 bits, since 2^14 is 16384 and 2^15 is 32768.
    int n = 1;
    while ((1u << n) < resolution) ++n;
    const std::uint32_t increment = bits_.Get(n);
    if (increment == 0) return RollBack(bits, kParseNotHere);
    h.frameRate = static_cast<double>(resolution) / increment;
    period = increment;
  } else {
    // Without a fixed picture rate 30000/1001 is assumed, and the period follows from it: at a
    // resolution of 30000 it is 1001 ticks.
    h.frameRate = 30000.0 / 1001;
    period = resolution / h.frameRate;
  }
  bits_.Skip(1);
  // Each size is 13 bits with a marker bit behind it, which the shift drops. A width of 720 then
  // makes 45 macroblocks.
  const std::uint32_t width = bits_.Get(14) >> 1, height = bits_.Get(14) >> 1;
  h.widthMb = static_cast<std::int32_t>(width >> 4);
  h.heightMb = static_cast<std::int32_t>(height >> 4);
  if (h.widthMb < 1 || h.heightMb < 1 || h.widthMb > kMaxSizeMb || h.heightMb > kMaxSizeMb)
    return RollBack(bits, kParseNotHere);
  h.layout = static_cast<std::uint8_t>(bits_.Get(1));
  bits_.Skip(4);  // obmc, sprite (two bits), not_8_bit
  h.customMatrices = 0;
  if (bits_.Get(1)) {  // quant_type
    if (bits_.Get(1)) {
      h.customMatrices = 1;
      // The weights arrive in zigzag order and are stored at their raster places.
      for (int i = 0; i < 64; ++i) h.intraMatrix[kZigzagToRaster[i]] = static_cast<std::uint8_t>(bits_.Get(8));
    }
    if (bits_.Get(1))
      for (int i = 0; i < 64; ++i) h.nonIntraMatrix[kZigzagToRaster[i]] = static_cast<std::uint8_t>(bits_.Get(8));
  }
  // quarter_sample, complexity estimation, resync markers, data
  // partitioning, newpred, reduced resolution and scalability flags, then
  // the stuffing to the byte boundary.
  bits_.Skip(7);
  Align();
  // Has to come before the format is stored: a header that ran past the input is reported as
  // needing data, with nothing changed.
  if (bits_.Overran()) return RollBack(bits, kParseNeedData);
  *format_ = h;
  timeResolution_ = resolution;
  picturePeriod_ = period;
  // User data behind the layer header: skipped to the next start code.
  if (bits_.Remaining() >= 32 && bits_.Peek(32) == kUserDataStart) {
    // Stops in front of the next 00 00 01 prefix without consuming it, so the next parse call
    // finds its start code. If there is none, the loop ends with fewer than 24 bits left.
    bits_.Skip(32);
    while (bits_.Remaining() >= 24 && bits_.Peek(24) != 1) bits_.Skip(8);
  }
  return Done(bits);
}

// Reads the time code, then optional user data: a text marked by 0xF1 and a parameter block marked
// by 0xF0, each of which may be absent. Format changes are collected in a copy and stored at the
// end.
std::uint32_t CMpeg4VideoReader::ParseSecondHeader(std::uint32_t* bits, StreamText* text) {
  SavePosition();
  if (bits_.Remaining() < 32) return RollBack(bits, kParseNeedData);
  if (bits_.Peek(32) != kGroupStart) return RollBack(bits, kParseNotHere);
  // 32 bits of start code, 24 of time code and flags, and 32 more to see whether user data
  // follows.
  if (bits_.Remaining() < 88) return RollBack(bits, kParseNeedData);
  bits_.Skip(32);
  // The time code: the whole second the following pictures count from.
  const std::int64_t hours = bits_.Get(5), minutes = bits_.Get(6);
  bits_.Skip(1);
  // A time code of 1:02:03 gives (1 x 60 + 2) x 60 + 3 = 3723 seconds.
  const std::int64_t groupSeconds = (hours * 60 + minutes) * 60 + bits_.Get(6);
  bits_.Skip(6);  // closed_gov, broken_link, stuffing
  // The time base moves only on the successful ways out, so a call that rolls back for more data
  // can be repeated without effect on picture times.
  auto done = [&] {
    timeBase_ = groupSeconds;
    return Done(bits);
  };
  if (bits_.Remaining() < 32 || bits_.Peek(32) != kUserDataStart) return done();
  bits_.Skip(32);
  if (text) text->text[0] = 0;
  if (bits_.Remaining() >= 8 && bits_.Peek(8) == 0xF1) {
    bits_.Skip(8);
    int n = 0;
    for (;;) {
      if (bits_.Remaining() < 8) return RollBack(bits, kParseNeedData);
      const char ch = static_cast<char>(bits_.Get(8));
      if (ch == 0) break;
      // Keeps at most 127 characters, leaving room for the closing zero. Longer text is still read
      // to its end so that the parameter block behind it is found.
      if (n < 127 && text) text->text[n++] = ch;
    }
    if (text) text->text[n] = 0;
  }
  if (bits_.Remaining() < 8 || bits_.Peek(8) != 0xF0) {
    Align();
    if (bits_.Remaining() >= 8 && bits_.Peek(8) == 0x7F) bits_.Skip(8);
    return done();
  }
  if (bits_.Remaining() < 24) return RollBack(bits, kParseNeedData);
  bits_.Skip(8);
  const std::uint32_t flags = bits_.Get(8);
  bits_.Skip(8);
  // The size of the optional fields is worked out from the flags before any is read: flags 0x60
  // need 32 + 8 = 40 bits. The two matrices take 2 x 64 x 8 = 1024 bits; flag 0x04 carries no data
  // of its own.
  const std::int64_t needed = ((flags & 0x40) ? 32 : 0) + ((flags & 0x20) ? 8 : 0) + ((flags & 0x10) ? 8 : 0) +
                              ((flags & 0x08) ? 8 : 0) + ((flags & 0x02) ? 1024 : 0);
  if (bits_.Remaining() < needed) return RollBack(bits, kParseNeedData);
  FormatBlock h = *format_;
  if (flags & 0x40) {
    h.mpeg4Flag = static_cast<std::uint8_t>(bits_.Get(1));
    const std::uint32_t period = bits_.Get(15);
    h.widthMb = static_cast<std::int32_t>(bits_.Get(8));
    h.heightMb = static_cast<std::int32_t>(bits_.Get(8));
    // A zero period must be refused before the division below. A period of 1001 gives about 29.97
    // pictures a second.
    if (period == 0 || h.widthMb < 1 || h.heightMb < 1) return RollBack(bits, kParseNotHere);
    h.frameRate = 30000.0 / period;
  }
  if (flags & 0x20) {
    bits_.Skip(1);
    h.gopStructure = static_cast<std::uint8_t>(bits_.Get(3));
    h.codeC = static_cast<std::uint8_t>(bits_.Get(4));
  } else {
    // Fields that are not sent return to their defaults instead of keeping an earlier header's
    // values. The size and rate differ: without flag 0x40 they stay as they are.
    h.gopStructure = 2;
    h.codeC = 1;
  }
  h.codeA = (flags & 0x10) ? static_cast<std::uint8_t>(bits_.Get(8) & 127) : 4;
  h.codeB = (flags & 0x08) ? static_cast<std::uint8_t>(bits_.Get(8) & 127) : 4;
  h.codeD = (flags & 0x04) ? 255 : 0;
  h.customMatrices = (flags & 0x02) ? 255 : 0;
  if (flags & 0x02) {
    for (int i = 0; i < 64; ++i) h.intraMatrix[kZigzagToRaster[i]] = static_cast<std::uint8_t>(bits_.Get(8));
    for (int i = 0; i < 64; ++i) h.nonIntraMatrix[kZigzagToRaster[i]] = static_cast<std::uint8_t>(bits_.Get(8));
  }
  *format_ = h;
  return done();
}

std::uint32_t CMpeg4VideoReader::ParsePictureHeader(std::uint32_t* bits) {
  SavePosition();
  if (bits_.Remaining() < 128) return RollBack(bits, kParseNeedData);
  if (bits_.Get(32) != kVopStart) return RollBack(bits, kParseNotHere);
  PictureRecord& p = *picture_;
  const int type = static_cast<int>(bits_.Get(2));
  // A run of one bits, each a whole second, ended by a zero; the check on the remaining bits ends
  // the loop when the input does.
  std::int64_t seconds = 0;  // modulo_time_base
  while (bits_.Remaining() > 0 && bits_.Get(1)) ++seconds;
  bits_.Skip(1);
  const std::int64_t increment = bits_.Get(15);
  bits_.Skip(1);
  const bool coded = bits_.Get(1);
  // Type 3 is read only as the not-coded placeholder; sprite VOPs are not read.
  if (bits_.Overran() || (type == kPictureNotCoded && coded)) return RollBack(bits, kParseNotHere);
  // Worked on as local copies, so that a refused header does not disturb the values of the last
  // coded picture.
  std::uint8_t quantiser = vopQuantiser_;
  int forwardCode = forwardCode_, backwardCode = backwardCode_;
  if (coded) {
    if (type == kPictureP) bits_.Skip(1);  // rounding type
    bits_.Skip(3);                         // intra DC threshold
    quantiser = static_cast<std::uint8_t>(bits_.Get(5));
    if (type != kPictureI) forwardCode = static_cast<int>(bits_.Get(3));
    if (type == kPictureB) backwardCode = static_cast<int>(bits_.Get(3));
    // Zero is not a usable value for any of these. A vector code of 0 would also make ReadVectors
    // shift by -1.
    if (quantiser == 0 || (type != kPictureI && forwardCode == 0) || (type == kPictureB && backwardCode == 0))
      return RollBack(bits, kParseNotHere);
  }
  // The picture's time in ticks of the layer's resolution, from the seconds
  // it counts from (the last I or P picture's for B pictures), carried back
  // to its number at the layer's picture period.
  const bool b = type == kPictureB;
  const std::int64_t base = (b ? lastTimeBase_ : timeBase_) + seconds;
  const double ticks = static_cast<double>(base) * timeResolution_ + static_cast<double>(increment);
  // Keeps the previous anchor's second for the B pictures that follow this one in the stream but
  // are shown before it. If an anchor moves the base from 0 to 1, a B picture with no extra
  // seconds counts from 0.
  if (!b) {
    lastTimeBase_ = timeBase_;
    timeBase_ = base;
  }
  // With resolution 30000 and period 1001, second 1 and increment 30 make 30030 ticks, picture 30.
  // Rounding absorbs a period that is not a whole number of ticks.
  p.number = std::round(ticks / picturePeriod_);
  p.type = static_cast<std::uint8_t>(coded ? type : kPictureNotCoded);
  forward_[0] = forward_[1] = backward_[0] = backward_[1] = 0;
  // A picture that is not coded has moved the time base but carries no quantiser or vector codes,
  // so the stored ones remain.
  if (!coded) return Done(bits);
  vopQuantiser_ = quantiser;
  forwardCode_ = forwardCode;
  backwardCode_ = backwardCode;
  p.quantiser = vopQuantiser_;
  return Done(bits);
}

std::uint32_t CMpeg4VideoReader::AlignAndTell(std::uint32_t* bits) {
  Align();
  if (bits_.Remaining() >= 8 && bits_.Peek(8) == 0x7F) bits_.Skip(8);
  return Done(bits);
}

// Gives a macroblock without data a complete record. The zero vectors matter later, when
// ReadVectors takes this macroblock as a neighbour, and the counts are cleared because the
// coefficient record is reused for each macroblock.
void CMpeg4VideoReader::FillSkipped(MacroblockRecord* r, std::uint8_t flags) {
  r->flags = flags;
  r->cbp = 0;
  r->quantiser = vopQuantiser_;
  for (int b = 0; b < 6; ++b) {
    r->mvx[b] = r->mvy[b] = 0;
    r->dc[b] = ResetValue(b, vopQuantiser_);
    coefficients_->count[b] = 0;
  }
}

// A single one bit means no difference. Otherwise the table index gives the coarse magnitude and
// fcode - 1 further bits the fine part. With fcode 2, index 3 and residual 1 the magnitude is (2
// << 1) + 1 + 1 = 6. An unknown code marks damage and returns 0.
int CMpeg4VideoReader::ReadVectorDifference(int fcode) {
  if (bits_.Peek(1)) {
    bits_.Skip(1);
    return 0;
  }
  const int code = MatchCode(bits_.Peek(16), mpeg4::kMotionCode, 1, 33);
  if (code < 0) {
    MarkDamaged();
    return 0;
  }
  bits_.Skip(mpeg4::kMotionCode[code].length);
  const bool negative = bits_.Get(1);
  const int residual = fcode > 1 ? static_cast<int>(bits_.Get(fcode - 1)) : 0;
  const int magnitude = ((code - 1) << (fcode - 1)) + residual + 1;
  return negative ? -magnitude : magnitude;
}

// Predicts each vector, adds the coded difference and derives the chroma vector. P pictures take
// the median of three neighbours; B pictures take the last vector of the same direction.
void CMpeg4VideoReader::ReadVectors(const MacroblockContext& ctx, MacroblockRecord* r) {
  const bool b = picture_->type == kPictureB;
  const int fcode = (r->flags & kMbForward) || !b ? forwardCode_ : backwardCode_;
  const int range = 32 << (fcode - 1);
  // Brings the sum back into -range to range - 1 by one full turn. With fcode 1 the range is 32,
  // so 30 + 5 = 35 becomes -29.
  auto wrap = [range](int v) { return v < -range ? v + 2 * range : v >= range ? v - 2 * range : v; };
  const int n = (r->flags & kMbFourVectors) ? 4 : 1;
  const int lastColumn = format_->widthMb - 1;
  for (int k = 0; k < n; ++k) {
    int px, py;
    if (b) {
      int* p = (r->flags & kMbForward) ? forward_ : backward_;
      px = p[0], py = p[1];
    } else {
      // Candidates are the blocks to the left, above and above right of the current one. Blocks 1
      // to 3 also look at vectors of this same macroblock, so the four must be read in order.
      struct Candidate {
        const MacroblockRecord* mb;
        int block;
        bool valid;
      } c[3];
      const bool up = r->row > 0, leftIn = r->column > 0, rightIn = r->column < lastColumn;
      switch (k) {
        case 0: c[0] = {ctx.left, 1, leftIn}, c[1] = {ctx.above, 2, up}, c[2] = {ctx.aboveRight, 2, up && rightIn}; break;
        case 1: c[0] = {r, 0, true}, c[1] = {ctx.above, 3, up}, c[2] = {ctx.aboveRight, 2, up && rightIn}; break;
        case 2: c[0] = {ctx.left, 3, leftIn}, c[1] = {r, 0, true}, c[2] = {r, 1, true}; break;
        default: c[0] = {r, 2, true}, c[1] = {r, 0, true}, c[2] = {r, 1, true}; break;
      }
      int x[3], y[3], valid = 0, lastValid = 0;
      for (int i = 0; i < 3; ++i) {
        // A neighbour inside the picture may still have no record; it then counts as absent.
        if (!c[i].mb) c[i].valid = false;
        x[i] = c[i].valid ? c[i].mb->mvx[c[i].block] : 0;
        y[i] = c[i].valid ? c[i].mb->mvy[c[i].block] : 0;
        if (c[i].valid) ++valid, lastValid = i;
      }
      // Absent candidates enter the median as zero, except that a lone valid one is used as it is:
      // a single 8 predicts 8, where the median of 8, 0 and 0 would be 0.
      px = valid == 1 ? x[lastValid] : Median(x[0], x[1], x[2]);
      py = valid == 1 ? y[lastValid] : Median(y[0], y[1], y[2]);
    }
    // The horizontal difference comes first in the stream, and the two initialisers run in that
    // order.
    const int vx = wrap(px + ReadVectorDifference(fcode)), vy = wrap(py + ReadVectorDifference(fcode));
    // A single vector is copied to all four luma blocks, so that neighbours can ask for any block
    // without knowing how many vectors were sent.
    for (int blk = n == 1 ? 0 : k; blk < (n == 1 ? 4 : k + 1); ++blk) r->mvx[blk] = vx, r->mvy[blk] = vy;
    if (b) {
      int* p = (r->flags & kMbForward) ? forward_ : backward_;
      p[0] = vx, p[1] = vy;
    }
  }
  if (n == 1) {
    const int vx = r->mvx[0], vy = r->mvy[0];
    // Halves the vector for chroma, moving quarter positions to the half position: 4 gives 2,
    // while 5, 6 and 7 all give 3.
    r->mvx[4] = r->mvx[5] = (vx >> 1) | ((vx & 3) ? 1 : 0);
    r->mvy[4] = r->mvy[5] = (vy >> 1) | ((vy & 3) ? 1 : 0);
  } else {
    static constexpr int kRound[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
    for (int axis = 0; axis < 2; ++axis) {
      std::int32_t* v = axis ? r->mvy : r->mvx;
      // The chroma vector comes from the sum of the four, with its sixteenths rounded by the
      // table. A sum of 30 gives 2 + kRound[14] = 4. Working on the magnitude makes opposite sums
      // give opposite vectors.
      const int s = v[0] + v[1] + v[2] + v[3], a = std::abs(s);
      const int c = ((a >> 3) & ~1) + kRound[a % 16];
      v[4] = v[5] = s < 0 ? -c : c;
    }
  }
}

void CMpeg4VideoReader::ReadIntraDc(const MacroblockContext& ctx, MacroblockRecord* r, int b) {
  const mpeg4::Vlc* table = b < 4 ? mpeg4::kDcSizeLuma : mpeg4::kDcSizeChroma;
  const int size = MatchCode(bits_.Peek(16), table, 0, 13);
  if (size < 0) {
    MarkDamaged();
    return;
  }
  bits_.Skip(table[size].length);
  int difference = 0;
  if (size) {
    const int v = static_cast<int>(bits_.Get(size));
    // A leading one bit means a positive value, a leading zero a negative one. With size 3, the
    // bits 101 give 5 and 010 gives 2 - 8 + 1 = -5.
    difference = (v >> (size - 1)) ? v : v - (1 << size) + 1;
    if (size > 8) bits_.Skip(1);  // marker
  }
  // Left (A), above left (B), above (C): an intra neighbour's level in 1/64
  // units, else the reset value; outside the picture counts as not intra.
  struct Neighbour {
    const MacroblockRecord* mb;
    int block;
    bool inside;
  } n[3];
  const bool left = r->column > 0, up = r->row > 0;
  // Luma blocks 1 to 3 predict from blocks of this same macroblock, whose dc must already be
  // stored. Chroma blocks use the same block number in the neighbours.
  switch (b) {
    case 0: n[0] = {ctx.left, 1, left}, n[1] = {ctx.aboveLeft, 3, left && up}, n[2] = {ctx.above, 2, up}; break;
    case 1: n[0] = {r, 0, true}, n[1] = {ctx.above, 2, up}, n[2] = {ctx.above, 3, up}; break;
    case 2: n[0] = {ctx.left, 3, left}, n[1] = {ctx.left, 1, left}, n[2] = {r, 0, true}; break;
    case 3: n[0] = {r, 2, true}, n[1] = {r, 0, true}, n[2] = {r, 1, true}; break;
    default: n[0] = {ctx.left, b, left}, n[1] = {ctx.aboveLeft, b, left && up}, n[2] = {ctx.above, b, up}; break;
  }
  int v[3];
  for (int i = 0; i < 3; ++i) {
    const bool intra = n[i].inside && n[i].mb && (n[i].mb->flags & kMbIntra);
    v[i] = intra ? n[i].mb->dc[n[i].block] * 64 : ResetValue(b, r->quantiser);
  }
  // Predicts from the side with the smaller gradient. With left 6400, above left 6464 and above
  // 8192, the differences are 64 and 1728, so the value above is taken; it rounds to 128, to which
  // the coded difference is added.
  const int predicted = std::abs(v[0] - v[1]) < std::abs(v[1] - v[2]) ? v[2] : v[0];
  r->dc[b] = difference + ((predicted + 32) >> 6);
}

// Reads run and level pairs until one carries the last flag. An intra block starts at position 1,
// as its DC value is read separately. The count is stored only on success, so a broken block keeps
// the zero set by ParseMacroblock.
bool CMpeg4VideoReader::ReadBlock(int block, bool intra) {
  CoefficientRecord& c = *coefficients_;
  int n = 0, position = intra ? 1 : 0;
  for (bool last = false; !last;) {
    // Ends the loop when the input runs out before a last flag is seen.
    if (bits_.Overran()) return false;
    int run, level;
    if (bits_.Peek(7) == mpeg4::kEscape.code) {
      bits_.Skip(7);
      // After the escape, 0 extends the level, 10 extends the run, and 11 brings a fixed-length
      // coefficient.
      if (!bits_.Peek(1) || bits_.Peek(2) == 2) {  // a further code, level or run extended
        const bool extendLevel = !bits_.Peek(1);
        bits_.Skip(extendLevel ? 1 : 2);
        const mpeg4::Tcoef e = mpeg4::DecodeTcoef(intra, bits_.Peek(12));
        if (!e.length) return false;
        bits_.Skip(e.length);
        last = e.last;
        run = e.run;
        int magnitude = e.level;
        // The extended forms continue where the table stops: if MaxLevel gives 12 for this run, a
        // coded level of 2 means 14. The run is extended by one more than its maximum, because a
        // run of 0 is itself a code.
        if (extendLevel) magnitude += mpeg4::MaxLevel(intra, e.last, e.run);
        else run += mpeg4::MaxRun(intra, e.last, e.level) + 1;
        level = bits_.Get(1) ? -magnitude : magnitude;
      } else {  // fixed length
        bits_.Skip(2);
        last = bits_.Get(1);
        run = static_cast<int>(bits_.Get(6));
        bits_.Skip(1);
        const int v = static_cast<int>(bits_.Get(12));
        bits_.Skip(1);
        // The level is a 12-bit two's complement number: 4095 means -1.
        level = v >= 2048 ? v - 4096 : v;
        if (level == 0) return false;
      }
    } else {
      const mpeg4::Tcoef e = mpeg4::DecodeTcoef(intra, bits_.Peek(12));
      if (!e.length) return false;
      bits_.Skip(e.length);
      last = e.last;
      run = e.run;
      level = bits_.Get(1) ? -e.level : e.level;
    }
    if (!AppendCoefficient(c.position[block], c.level[block], n, position, run, level)) return false;
  }
  c.count[block] = n;
  return true;
}

// Works out the macroblock's kind, then its quantiser, vectors and blocks in stream order. It
// returns the bits consumed on failure too, so the damage mark is what tells a bad macroblock from
// a good one.
std::uint32_t CMpeg4VideoReader::ParseMacroblock(const MacroblockContext& ctx, MacroblockRecord* r) {
  const int type = picture_->type;
  const bool compact = format_->mpeg4Flag != 0;
  CoefficientRecord& c = *coefficients_;
  bool headerDone = false;
  r->flags = 0;
  // Standard signalling: a B picture's vector predictors start afresh on
  // every macroblock row, and a macroblock whose place in the anchor was not
  // coded is not sent: the forward reference's, with a zero vector.
  if (!compact) {
    if (type == kPictureB) {
      if (r->column == 0) forward_[0] = forward_[1] = backward_[0] = backward_[1] = 0;
      if (anchorSkips_.Skipped(r->column, r->row)) {
        FillSkipped(r, kMbForward);
        return bits_.Consumed();
      }
    } else if (r->column == 0 && r->row == 0) {
      anchorSkips_.BeginAnchor(format_->widthMb, format_->heightMb);
    }
  }
  // Compact signalling gives every macroblock the not-coded bit and the
  // P-VOP header, I-VOPs too, as our writer sends them.
  if (type == kPictureP || type == kPictureB || compact) {
    if (bits_.Get(1)) {  // not coded
      std::uint8_t flags = kMbForward;
      // In compact signalling one more bit picks the reference a skipped B macroblock is taken
      // from.
      if (compact && type == kPictureB && bits_.Get(1)) flags = kMbBackward;
      if (type == kPictureP) anchorSkips_.Mark(r->column, r->row, true);
      FillSkipped(r, flags);
      return bits_.Consumed();
    }
    if (!compact && type == kPictureB) {
      const bool noPattern = bits_.Get(1);
      std::uint8_t flags;
      // The type is the number of zeros before a one: 1 direct, 01 both directions, 001 backward,
      // 0001 forward. Four zeros are no code.
      if (bits_.Get(1)) flags = kMbDirect;
      else if (bits_.Get(1)) flags = kMbForward | kMbBackward;
      else if (bits_.Get(1)) flags = kMbBackward;
      else if (bits_.Get(1)) flags = kMbForward;
      else {
        MarkDamaged();
        return bits_.Consumed();
      }
      r->flags = flags;
      r->cbp = noPattern ? 0 : static_cast<std::uint8_t>(bits_.Get(6));
      acPredFlag_ = false;
      headerDone = true;
    } else if (compact && type == kPictureB) {
      // 1 is forward, 01 backward and 00 intra; the type read below can still replace this.
      r->flags = bits_.Get(1) ? kMbForward : bits_.Get(1) ? kMbBackward : kMbIntra;
    } else {
      r->flags = kMbForward;
    }
  }
  if (!headerDone) {
    const bool iTable = type == kPictureI && !compact;
    const McbpcCode* table = iTable ? kIntraMcbpc : kInterMcbpc;
    const int entries = iTable ? 8 : 20;
    const int index = MatchCode(bits_.Peek(16), table, 0, entries);
    if (index < 0) {
      MarkDamaged();
      return bits_.Consumed();
    }
    bits_.Skip(table[index].length);
    static constexpr std::uint8_t kTypeFlags[5] = {0, kMbQuantiser, kMbFourVectors, kMbIntra,
                                                   kMbIntra | kMbQuantiser};
    const int t = table[index].type;
    // Intra types replace the direction set above, which would otherwise remain beside the intra
    // flag. Types 0 to 2 keep it and add their own flag.
    r->flags = t >= 3 ? kTypeFlags[t] : static_cast<std::uint8_t>(r->flags | kTypeFlags[t]);
    if (r->flags & kMbIntra) acPredFlag_ = bits_.Get(1);
    const int y = MatchCode(bits_.Peek(16), mpeg4::kCbpy, 0, 16);
    if (y < 0) {
      MarkDamaged();
      return bits_.Consumed();
    }
    bits_.Skip(mpeg4::kCbpy[y].length);
    // The luma pattern is stored inverted for macroblocks that are not intra. With y = 3 and
    // chroma 2, an intra one gets 14 (blocks 2, 3 and 4) and an inter one 12 x 4 + 2 = 50 (blocks
    // 0, 1 and 4).
    r->cbp = static_cast<std::uint8_t>(((r->flags & kMbIntra) ? y : 15 - y) * 4 + table[index].chroma);
    if (r->flags & kMbQuantiser) {
      static constexpr int kChange[4] = {-1, -2, 1, 2};
      // The change lasts for the following macroblocks as well, held within 1 to 31: 30 + 2 stays
      // at 31.
      vopQuantiser_ = static_cast<std::uint8_t>(std::clamp(vopQuantiser_ + kChange[bits_.Get(2)], 1, 31));
    }
  }
  // Set after any change and before the blocks, because ReadIntraDc takes its reset values from
  // it.
  r->quantiser = vopQuantiser_;
  const bool intra = r->flags & kMbIntra;
  // Intra macroblocks keep these zeros, which later neighbours use as their predictors.
  for (int b = 0; b < 6; ++b) r->mvx[b] = r->mvy[b] = 0;
  if (!intra && !Damaged()) ReadVectors(ctx, r);
  for (int b = 0; b < 6; ++b) {
    // Cleared even after damage, so that counts of an earlier macroblock do not show through. Once
    // damage is marked, no further block is read.
    c.count[b] = 0;
    if (!intra) r->dc[b] = ResetValue(b, vopQuantiser_);
    if (Damaged()) continue;
    if (intra) ReadIntraDc(ctx, r, b);
    if ((r->cbp & (32 >> b)) && !ReadBlock(b, intra)) MarkDamaged();
  }
  return bits_.Consumed();
}

}  // namespace dvr::usb
