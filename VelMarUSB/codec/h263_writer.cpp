#include "codec/h263_writer.h"

#include <algorithm>
#include <cstdlib>

#include "codec/coefficient_runs.h"
#include "codec/format_limits.h"
#include "codec/mpeg4_tables.h"

namespace dvr::usb {
namespace {

int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Rows per group of blocks by picture width, 0 when none are written.
int RowsPerGroup(int widthMb) { return widthMb <= 22 ? 1 : widthMb == 44 ? 2 : widthMb == 88 ? 4 : 0; }

}  // namespace

std::int32_t CH263Writer::WritePictureHeader() {
  const PictureRecord& p = *picture_;
  FinishPicture();
  out_.Put(32, 22);  // picture start code
  const double number = p.number > 0 && p.number < 4294967296.0 ? p.number : 0;
  out_.Put(static_cast<std::uint32_t>(number) & 255, 8);  // temporal reference
  out_.Put(0b10000, 5);  // marker, 0, no split screen, document camera or freeze release
  // The source format from the whole size: a size baseline H.263 does not
  // name (the device refuses to start with one) gets the forbidden code 0.
  out_.Put(static_cast<std::uint32_t>(H263SourceFormat(format_->widthMb, format_->heightMb)), 3);
  out_.Put((p.type & 3) == kPictureP ? 1 : 0, 1);
  out_.Put(0, 4);  // no optional modes
  // At this moment the picture's quantiser sum holds the first macroblock's.
  const double q = p.quantiser >= 1 && p.quantiser < 32 ? p.quantiser : 1;
  out_.Put(static_cast<std::uint32_t>(q), 5);
  out_.Put(0, 2);  // CPM, PEI
  group_ = 0;
  return Bits();
}

std::int32_t CH263Writer::WriteSequenceEnd() {
  FinishPicture();
  out_.Put(63, 22);
  out_.Put(0, 2);
  return Bits();
}

void CH263Writer::WriteGroupHeader(const MacroblockRecord& r) {
  const int rows = RowsPerGroup(format_->widthMb);
  groupStart_ = rows > 0 && r.row % rows == 0;
  if (!groupStart_ || r.row == 0) return;
  group_ = r.row / rows;
  FinishPicture();
  out_.Put(1, 17);  // group start code
  out_.Put(static_cast<std::uint32_t>(group_) & 31, 5);
  out_.Put(0, 2);  // GFID
  out_.Put(std::clamp<int>(r.quantiser, 1, 31), 5);
}

void CH263Writer::WriteVectorDifference(int d) {
  d = ((d + 32) & 63) - 32;  // [-32, 31] half samples
  if (d == 0) {
    out_.Put(1, 1);
    return;
  }
  const mpeg4::Vlc v = mpeg4::kMotionCode[std::abs(d)];
  out_.Put(v.code, v.length);
  out_.Put(d < 0, 1);
}

void CH263Writer::WriteCoefficients(int count) {
  for (int i = 0; i < count; ++i) {
    const int last = i == count - 1;
    const int run = runs_[i];
    const int level = std::clamp(levels_[i], -127, 127);  // the escape's 8-bit level
    const mpeg4::Vlc v = mpeg4::CoefficientCode(false, last, run, std::abs(level));
    if (v.length) {
      out_.Put(static_cast<std::uint32_t>(v.code) << 1 | (level < 0), v.length + 1);
      continue;
    }
    out_.Put(mpeg4::kEscape.code, mpeg4::kEscape.length);
    out_.Put(static_cast<std::uint32_t>(last), 1);
    out_.Put(static_cast<std::uint32_t>(run), 6);
    out_.Put(static_cast<std::uint32_t>(level) & 255, 8);
  }
}

std::int32_t CH263Writer::WriteMacroblock(const MacroblockContext& ctx, const MacroblockRecord& r,
                                          MacroblockIndexEntry* entry) {
  BeginEntry(r, entry);
  if (r.column == 0) WriteGroupHeader(r);
  if (entry) entry->group = static_cast<std::uint16_t>(group_);
  const int type = picture_->type & 3;
  const bool intra = type == kPictureI || (r.flags & kMbIntra);
  const int cbp = EffectivePattern(r, *coefficients_);
  if (type != kPictureI) {
    if (!intra && cbp == 0 && r.mvx[0] == 0 && r.mvy[0] == 0) {
      out_.Put(1, 1);  // COD: not coded
      EndEntry(entry);
      return Bits();
    }
    out_.Put(0, 1);
  }
  const mpeg4::Vlc m = type == kPictureI ? mpeg4::kMcbpcIntra[cbp & 3]
                       : intra           ? mpeg4::kMcbpcInterIntra[cbp & 3]
                                         : mpeg4::kMcbpcInter[cbp & 3];
  out_.Put(m.code, m.length);
  const mpeg4::Vlc y = mpeg4::kCbpy[intra ? cbp >> 2 : (cbp >> 2) ^ 15];
  out_.Put(y.code, y.length);
  int px = 0, py = 0;
  if (!intra) {
    // Median of left, above and above right, with the picture's and the
    // group's edges standing in as H.263 says.
    const bool leftIn = r.column > 0 && ctx.left, lastColumn = r.column == format_->widthMb - 1;
    const int ax = leftIn ? ctx.left->mvx[0] : 0, ay = leftIn ? ctx.left->mvy[0] : 0;
    int bx = ax, by = ay, cx = ax, cy = ay;
    if (!groupStart_) {
      bx = ctx.above ? ctx.above->mvx[0] : 0, by = ctx.above ? ctx.above->mvy[0] : 0;
      const bool rightIn = !lastColumn && ctx.aboveRight;
      cx = rightIn ? ctx.aboveRight->mvx[0] : 0, cy = rightIn ? ctx.aboveRight->mvy[0] : 0;
    }
    px = Median(ax, bx, cx);
    py = Median(ay, by, cy);
    WriteVectorDifference(r.mvx[0] - px);
    WriteVectorDifference(r.mvy[0] - py);
  }
  for (int b = 0; b < 6; ++b) {
    if (intra) {
      // INTRADC 0 and 255 do not exist (255 stands for 128).
      const int dc = std::clamp(r.dc[b], 1, 254);
      out_.Put(dc == 128 ? 255u : static_cast<std::uint32_t>(dc), 8);
    }
    if (cbp & (32 >> b)) WriteCoefficients(CollectCoefficients(*coefficients_, b, runs_, levels_));
  }
  EndEntry(entry);
  if (entry && !intra) {
    entry->mv[0] = static_cast<std::int16_t>(px);
    entry->mv[1] = static_cast<std::int16_t>(py);
  }
  return Bits();
}

}  // namespace dvr::usb
