/*
 * Turns an H.263 bit stream into format, picture and coefficient records. ReadSize does the header
 * work for both the probing ParseSequenceHeader and the consuming ParsePictureHeader, and a header
 * that cannot be used is rolled back. ParseMacroblock then has to be called in raster order,
 * because the running quantiser and the group state carry over from one macroblock to the next.
 * Errors below the header mark the picture damaged instead of rolling back, and the bits consumed
 * are still returned.
 */
#include "codec/h263_reader.h"

#include <algorithm>
#include <cmath>

#include "codec/coefficient_runs.h"
#include "codec/format_limits.h"
#include "codec/mpeg4_decode.h"
#include "codec/mpeg4_tables.h"
#include "codec/vlc_match.h"

namespace dvr::usb {
namespace {

// MCBPC of I pictures (types 3 and 4) and P pictures (types 0-4), by
// type x 4 + chroma pattern; the stuffing code separately.
struct McbpcCode {
  // The code is right-aligned in its length, so leading zeros count: {3, 4} is 0011.
  std::uint16_t code;
  std::uint8_t length;
  std::uint8_t type, chroma;
};
// Chroma 2 stands for block 4 and chroma 1 for block 5, which fits the test cbp & (32 >> b) in
// ParseMacroblock.
constexpr McbpcCode kIntraMcbpc[] = {{1, 1, 3, 0}, {1, 3, 3, 1}, {2, 3, 3, 2}, {3, 3, 3, 3},
                                     {1, 4, 4, 0}, {1, 6, 4, 1}, {2, 6, 4, 2}, {3, 6, 4, 3}};
constexpr McbpcCode kInterMcbpc[] = {
    {1, 1, 0, 0}, {3, 4, 0, 1}, {2, 4, 0, 2}, {5, 6, 0, 3}, {3, 3, 1, 0}, {7, 7, 1, 1}, {6, 7, 1, 2},
    {5, 9, 1, 3}, {2, 3, 2, 0}, {5, 7, 2, 1}, {4, 7, 2, 2}, {5, 8, 2, 3}, {3, 5, 3, 0}, {4, 8, 3, 1},
    {3, 8, 3, 2}, {3, 7, 3, 3}, {4, 6, 4, 0}, {4, 9, 4, 1}, {3, 9, 4, 2}, {2, 9, 4, 3}};
constexpr std::uint32_t kStuffing = 1;  // 000000001
constexpr int kStuffingBits = 9;

// Picture size of a source format 1-4.
void SizeOf(int sourceFormat, int* widthMb, int* heightMb) {
  // The indices are in macroblocks: format 2 is 11 x 9, or 176 x 144 samples. Row 0 is a filler,
  // and ReadSize refuses formats outside 1-4 before it comes here.
  static constexpr int kSizes[5][2] = {{0, 0}, {8, 6}, {11, 9}, {22, 18}, {44, 36}};
  *widthMb = kSizes[sourceFormat][0];
  *heightMb = kSizes[sourceFormat][1];
}

// For 3, -2 and 10 this is max(-2, min(3, 10)) = 3.
int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

}  // namespace

CH263Reader::CH263Reader(FormatBlock* format, PictureRecord* picture, CoefficientRecord* coefficients)
    : CBitstreamReader(format, picture, coefficients) {
  // Only fields still unset get a default, so values the caller has filled in survive.
  FormatBlock& f = *format_;
  if (f.layout == kUnsetByte) f.layout = 0;
  if (f.codeD == kUnsetByte) f.codeD = 0;
  if (f.gopStructure == kUnsetByte) f.gopStructure = 2;
  if (f.codeC == kUnsetByte) f.codeC = 1;
  if (f.codeA == kUnsetByte) f.codeA = 3;
  if (f.codeB == kUnsetByte) f.codeB = 3;
  if (f.customMatrices == kUnsetByte) f.customMatrices = 0;
  if (f.frameRate == kUnsetRate) f.frameRate = 30000.0 / 1001;
  // The 8-bit temporal references are unwrapped from this number on.
  picture_->number = 0;
}

// Needs SavePosition first, since each refusal rolls back to the saved place. A probe stops after
// the source format and leaves the picture record alone.
std::uint32_t CH263Reader::ReadSize(std::uint32_t* bits, bool probe) {
  // A whole header takes 22 + 8 + 5 + 3 + 1 + 4 + 5 + 2 = 50 bits, so no read below runs past the
  // input.
  if (bits_.Remaining() < (probe ? 43 : 50)) return RollBack(bits, kParseNeedData);
  if (bits_.Get(22) != 32) return RollBack(bits, kParseNotHere);
  const std::uint32_t reference = bits_.Get(8);
  bits_.Skip(5);
  const int sourceFormat = static_cast<int>(bits_.Get(3));
  // Formats 0 and 5-7 name no baseline picture size.
  if (sourceFormat < 1 || sourceFormat > 4) return RollBack(bits, kParseNotHere);
  int width, height;
  SizeOf(sourceFormat, &width, &height);
  FormatBlock& f = *format_;
  // The stream's pictures were set up for one size: a picture of another is
  // not read into them.
  if (f.widthMb != kUnsetInt && (f.widthMb != width || f.heightMb != height) && !probe)
    return RollBack(bits, kParseNotHere);
  // A probe skips the comparison above and so replaces a size that was already set.
  f.widthMb = width;
  f.heightMb = height;
  if (probe) return kParseDone;
  PictureRecord& p = *picture_;
  // A negative, too large or NaN number fails the comparisons and counts as 0, which keeps the
  // cast to an integer defined.
  const double current = p.number > 0 && p.number < 4294967296.0 ? std::trunc(p.number) : 0;
  const int c = static_cast<int>(static_cast<std::int64_t>(current) % 256);
  int t = static_cast<int>(reference);
  // A reference more than 128 below the current one has wrapped: after number 250, reference 4
  // becomes 260 and the number 260. A smaller drop moves the number back, so 260 followed by
  // reference 2 gives 258.
  if (t < c - 128) t += 256;
  p.number = current + (t - c);
  p.type = static_cast<std::uint8_t>(bits_.Get(1));
  bits_.Skip(4);  // optional modes
  quantiser_ = static_cast<std::uint8_t>(bits_.Get(5));
  bits_.Skip(2);  // CPM, PEI
  // Five bits hold 0-31, and 0 is no quantiser. Later changes are clamped to 1-31 as well.
  if (quantiser_ == 0) return RollBack(bits, kParseNotHere);
  p.quantiser = quantiser_;
  return kParseDone;
}

std::uint32_t CH263Reader::ParseSequenceHeader(std::uint32_t* bits) {
  SavePosition();
  const std::uint32_t r = ReadSize(bits, true);
  if (r != kParseDone) return r;
  // Success rolls back too, so that ParsePictureHeader finds the same start code again.
  return RollBack(bits, kParseDone);
}

std::uint32_t CH263Reader::ParsePictureHeader(std::uint32_t* bits) {
  SavePosition();
  const std::uint32_t r = ReadSize(bits, false);
  if (r != kParseDone) return r;
  groupStarted_ = false;
  return Done(bits);
}

std::uint32_t CH263Reader::AlignAndTell(std::uint32_t* bits) {
  Align();
  return Done(bits);
}

std::uint32_t CH263Reader::ParseSequenceEnd(std::uint32_t* bits) {
  Align();
  // These are the 22-bit end code and the two zero bits that CH263Writer::WriteSequenceEnd puts
  // out.
  bits_.Skip(24);
  return Done(bits);
}

// Gives a difference of -32 to 32 half samples. A single 1 bit is zero. A code outside the table
// marks damage and returns 0, so the caller carries on with the bare prediction.
int CH263Reader::ReadVectorDifference() {
  if (bits_.Peek(1)) {
    bits_.Skip(1);
    return 0;
  }
  // The table index is the magnitude itself. Entry 0 is left out because the 1-bit case above has
  // dealt with it.
  const int code = MatchCode(bits_.Peek(16), mpeg4::kMotionCode, 1, 33);
  if (code < 0) {
    MarkDamaged();
    return 0;
  }
  bits_.Skip(mpeg4::kMotionCode[code].length);
  return bits_.Get(1) ? -code : code;
}

// The count is stored only on success. ParseMacroblock has set it to 0 before, so a block that
// fails midway reports no coefficients.
bool CH263Reader::ReadBlock(int block, bool intra) {
  CoefficientRecord& c = *coefficients_;
  // An intra block starts at position 1, because its DC byte has been read apart from the
  // coefficients.
  int n = 0, position = intra ? 1 : 0;
  for (bool last = false; !last;) {
    // Only a last flag ends the loop, so the end of the input must be tested on each round.
    if (bits_.Overran()) return false;
    int run, level;
    // An escape is 7 + 1 + 6 + 8 = 22 bits. Its level is a signed byte, so 0xFF is -1.
    if (bits_.Peek(7) == mpeg4::kEscape.code) {
      bits_.Skip(7);
      last = bits_.Get(1);
      run = static_cast<int>(bits_.Get(6));
      level = static_cast<std::int8_t>(bits_.Get(8));
      if (level == 0 || level == -128) return false;  // forbidden levels
    } else {
      const mpeg4::Tcoef e = mpeg4::DecodeTcoef(false, bits_.Peek(12));
      if (!e.length) return false;
      // The table length leaves out the sign bit, which follows the code.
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

// The caller must have set the record's row and column, as they decide where group headers are
// expected and which neighbours count.
std::uint32_t CH263Reader::ParseMacroblock(const MacroblockContext& ctx, MacroblockRecord* r) {
  SavePosition();
  const FormatBlock& f = *format_;
  const int rows = f.widthMb <= 22 ? 1 : f.widthMb == 44 ? 2 : 4;
  if (r->column == 0) {
    groupStarted_ = false;
    if (r->row % rows == 0) {
      if (r->row > 0) {
        Align();
        if (bits_.Get(17) != 1) {  // the group header is missing: the picture is broken
          // Going back to the saved place also undoes the alignment.
          bits_.Restore(saved_);
          MarkDamaged();
          return bits_.Consumed();
        }
        bits_.Skip(5);  // group number
        // The 7 bits are the 2-bit GFID and the 5-bit quantiser, and the mask keeps the latter.
        quantiser_ = static_cast<std::uint8_t>(bits_.Get(7) & 31);
        if (quantiser_ == 0) MarkDamaged();
        r->quantiser = quantiser_;
      }
      // Stays set for the whole row, as each macroblock in it needs it for vector prediction.
      groupStarted_ = true;
    }
  }
  CoefficientRecord& c = *coefficients_;
  const bool inter = picture_->type == kPictureP;
  r->flags = 0;
  if (inter) {
    if (bits_.Get(1)) {  // not coded
      r->flags = kMbForward;
      r->quantiser = quantiser_;
      r->cbp = 0;
      for (int b = 0; b < 6; ++b) r->mvx[b] = r->mvy[b] = 0, r->dc[b] = 128, c.count[b] = 0;
      return bits_.Consumed();
    }
    r->flags = kMbForward;
  }
  // MCBPC, stuffing skipped.
  const McbpcCode* table = inter ? kInterMcbpc : kIntraMcbpc;
  const int entries = inter ? 20 : 8;
  int index = -1;
  // After 64 stuffing codes in a row the index is still -1, which counts as damage.
  for (int guard = 0; guard < 64 && !bits_.Overran(); ++guard) {
    if (bits_.Peek(kStuffingBits) == kStuffing) {
      bits_.Skip(kStuffingBits);
      continue;
    }
    index = MatchCode(bits_.Peek(16), table, 0, entries);
    break;
  }
  if (index < 0) {
    MarkDamaged();
    return bits_.Consumed();
  }
  bits_.Skip(table[index].length);
  static constexpr std::uint8_t kTypeFlags[5] = {0, kMbQuantiser, kMbFourVectors, kMbIntra,
                                                 kMbIntra | kMbQuantiser};
  const int type = table[index].type;
  // Intra types replace the forward flag set above, while the others add to it.
  r->flags = type >= 3 ? kTypeFlags[type] : static_cast<std::uint8_t>(r->flags | kTypeFlags[type]);
  const bool intra = r->flags & kMbIntra;
  const int y = MatchCode(bits_.Peek(16), mpeg4::kCbpy, 0, 16);
  if (y < 0) {
    MarkDamaged();
    return bits_.Consumed();
  }
  bits_.Skip(mpeg4::kCbpy[y].length);
  // The pattern is inverted for predicted macroblocks: y = 3 with chroma 2 gives 12 * 4 + 2 = 50,
  // which is blocks 0, 1 and 4.
  r->cbp = static_cast<std::uint8_t>((intra ? y : 15 - y) * 4 + table[index].chroma);
  if (r->flags & kMbQuantiser) {
    static constexpr int kChange[4] = {-1, -2, 1, 2};
    // The change persists for the following macroblocks until the next change or group header.
    quantiser_ = static_cast<std::uint8_t>(std::clamp(quantiser_ + kChange[bits_.Get(2)], 1, 31));
  }
  r->quantiser = quantiser_;
  // Intra macroblocks keep these zeros, which later neighbours then use as candidates.
  for (int b = 0; b < 6; ++b) r->mvx[b] = r->mvy[b] = 0;
  if (!intra) {
    const bool first = r->row == 0, leftEdge = r->column == 0, rightEdge = r->column == f.widthMb - 1;
    // The candidates of block k: left (A), above (B), above right (C), as
    // H.263 names them; a macroblock of one vector uses block 0's.
    auto vector = [](const MacroblockRecord* m, int b, int* x, int* y) {
      *x = m ? m->mvx[b] : 0;
      *y = m ? m->mvy[b] : 0;
    };
    const int n = (r->flags & kMbFourVectors) ? 4 : 1;
    for (int k = 0; k < n; ++k) {
      int ax, ay, bx, by, cx, cy;
      switch (k) {
        case 0:
          vector(leftEdge ? nullptr : ctx.left, 1, &ax, &ay);
          vector(ctx.above, 2, &bx, &by);
          vector(rightEdge ? nullptr : ctx.aboveRight, 2, &cx, &cy);
          break;
        case 1:
          vector(r, 0, &ax, &ay);
          vector(ctx.above, 3, &bx, &by);
          vector(rightEdge ? nullptr : ctx.aboveRight, 2, &cx, &cy);
          break;
        case 2:
          vector(leftEdge ? nullptr : ctx.left, 3, &ax, &ay);
          vector(r, 0, &bx, &by);
          vector(r, 1, &cx, &cy);
          break;
        default:
          vector(r, 2, &ax, &ay);
          vector(r, 0, &bx, &by);
          vector(r, 1, &cx, &cy);
          break;
      }
      if (n == 1) {  // one vector: block 0's candidates are the neighbours' vectors
        vector(leftEdge ? nullptr : ctx.left, 0, &ax, &ay);
        vector(ctx.above, 0, &bx, &by);
        vector(rightEdge ? nullptr : ctx.aboveRight, 0, &cx, &cy);
      }
      // With all three candidates equal the median is the left vector. Blocks 2 and 3 are exempt,
      // since their upper candidates lie inside this macroblock.
      if (k < 2 && (first || groupStarted_)) bx = cx = ax, by = cy = ay;  // above the group: the left one
      int vx = Median(ax, bx, cx) + ReadVectorDifference();
      int vy = Median(ay, by, cy) + ReadVectorDifference();
      // One wrap is enough, as the sum lies between -64 and 63: prediction 30 plus 5 is 35, stored
      // as -29.
      vx = vx < -32 ? vx + 64 : vx > 31 ? vx - 64 : vx;
      vy = vy < -32 ? vy + 64 : vy > 31 ? vy - 64 : vy;
      for (int b = n == 1 ? 0 : k; b < (n == 1 ? 4 : k + 1); ++b) r->mvx[b] = vx, r->mvy[b] = vy;
    }
    if (n == 1) {
      const int vx = r->mvx[0], vy = r->mvy[0];
      // Halves the luma vector for chroma and moves quarter positions to the half sample: 4 gives
      // 2, 5 gives 2 | 1 = 3.
      r->mvx[4] = r->mvx[5] = (vx >> 1) | ((vx & 3) ? 1 : 0);
      r->mvy[4] = r->mvy[5] = (vy >> 1) | ((vy & 3) ? 1 : 0);
    } else {
      const int sx = r->mvx[0] + r->mvx[1] + r->mvx[2] + r->mvx[3];
      const int sy = r->mvy[0] + r->mvy[1] + r->mvy[2] + r->mvy[3];
      r->mvx[4] = r->mvx[5] = sx / 8;
      r->mvy[4] = r->mvy[5] = sy / 8;
    }
  }
  for (int b = 0; b < 6; ++b) {
    // Count and DC are set even after damage, so no block keeps values from the previous
    // macroblock.
    c.count[b] = 0;
    r->dc[b] = 128;
    if (Damaged()) continue;
    if (intra) {
      const int dc = static_cast<int>(bits_.Get(8));
      // The byte 255 stands for a DC of 128, as the writer sends it.
      r->dc[b] = dc == 255 ? 128 : dc;
    }
    if ((r->cbp & (32 >> b)) && !ReadBlock(b, intra)) MarkDamaged();
  }
  return bits_.Consumed();
}

}  // namespace dvr::usb
