/*
 * Writes pictures in the syntax CH261Reader parses: a picture header, then one WriteMacroblock
 * call per position in raster order. The last address sent is remembered per group, since
 * side-by-side groups interleave, and the distance to it tells the reader how many positions were
 * skipped. Calls must therefore follow raster order, with each group's first macroblock resetting
 * its address.
 */
#include "codec/h261_writer.h"

#include <algorithm>
#include <cstdlib>

#include "codec/coefficient_runs.h"
#include "codec/mpeg12_tables.h"
#include "codec/mpeg4_tables.h"
#include "codec/raw_syntax.h"

namespace dvr::usb {

std::int32_t CH261Writer::WritePictureHeader() {
  FinishPicture();
  out_.Put(16, 20);  // picture start code
  // Negative, NaN or oversized numbers become 0, because converting them to an unsigned integer
  // would be undefined; 37 is sent as 5.
  const double number = picture_->number > 0 && picture_->number < 4294967296.0 ? picture_->number : 0;
  out_.Put(static_cast<std::uint32_t>(number) & 31, 5);
  // PTYPE by the whole size: QCIF 2, CIF 6 (the device starts no other size).
  const bool qcif = format_->widthMb == 11 && format_->heightMb == 9;
  out_.Put(qcif ? 2 : 6, 6);
  out_.Put(0, 1);  // PEI
  return Bits();
}

void CH261Writer::WriteBlock(bool intra, int count) {
  int i = 0;
  if (!intra && count > 0 && runs_[0] == 0 && std::abs(levels_[0]) == 1) {
    out_.Put(levels_[0] < 0 ? 0b11 : 0b10, 2);  // the first coefficient's short code '1s'
    i = 1;
  }
  for (; i < count; ++i) {
    // Keeps clear of -128, which the reader refuses as a level.
    const int level = std::clamp(levels_[i], -127, 127);  // the escape's 8-bit level
    const raw::Vlc v = raw::CoefficientCode(runs_[i], std::abs(level));
    if (v.length) {
      out_.Put(static_cast<std::uint32_t>(v.code) << 1 | (level < 0), v.length + 1);
    } else {
      // Pairs without a table code take 20 bits: escape, 6-bit run and two's complement level, so
      // -5 is sent as 251.
      out_.Put(0b000001, 6);
      out_.Put(runs_[i] & 63u, 6);
      out_.Put(static_cast<std::uint32_t>(level) & 255, 8);
    }
  }
  if (count > 0) out_.Put(0b10, 2);  // end of block
}

std::int32_t CH261Writer::WriteMacroblock(const MacroblockContext& ctx, const MacroblockRecord& r,
                                          MacroblockIndexEntry* entry) {
  BeginEntry(r, entry);
  const int group = H261Group(r.column, r.row), address = H261Address(r.column, r.row);
  group_ = group;
  if (entry) {
    entry->group = static_cast<std::uint16_t>(group);
    entry->address = static_cast<std::uint16_t>(address);
  }
  const int slot = std::clamp(group, 0, 12);
  if (r.column % 11 == 0 && r.row % 3 == 0) {
    FinishPicture();
    out_.Put(1, 16);  // group start code
    out_.Put(static_cast<std::uint32_t>(group) & 15, 4);
    out_.Put(std::clamp<int>(r.quantiser, 1, 31), 5);
    out_.Put(0, 1);  // GEI
    lastAddress_[slot] = 0;
  }
  const int type = picture_->type & 3;
  const bool intra = type == kPictureI || (r.flags & kMbIntra);
  const int cbp = EffectivePattern(r, *coefficients_);
  // A skipped macroblock leaves lastAddress_ alone, so the next increment grows: after address 4,
  // skipping 5 and 6 makes address 7 an increment of 3. The last column of a group row is always
  // sent, because the reader peeks at the next address code and a longer run would make it read
  // the neighbouring group's.
  if (type == kPictureP && !intra && cbp == 0 && r.mvx[0] == 0 && r.mvy[0] == 0 && r.column % 11 != 10) {
    EndEntry(entry);
    return Bits();
  }
  const int increment = address - lastAddress_[slot];
  const mpeg12::Vlc a = mpeg12::kAddressIncrement[std::clamp(increment, 1, 33)];
  out_.Put(a.code, a.length);
  if (intra) out_.Put(1, 7);   // Intra + MQUANT
  else out_.Put(1, 10);        // Inter + MC + CBP + MQUANT
  out_.Put(std::clamp<int>(r.quantiser, 1, 31), 5);
  int px = 0, py = 0;
  if (!intra) {
    if (address != 1 && address != 12 && address != 23 && increment == 1 && ctx.left && !(ctx.left->flags & kMbIntra)) {
      px = ctx.left->mvx[0];
      py = ctx.left->mvy[0];
    }
    for (const int d : {(r.mvx[0] - px) / 2, (r.mvy[0] - py) / 2}) {
      // Wraps the difference into the code's range; the reader undoes it. From 28 to -26 half
      // samples d is -27, which is sent as 5.
      const int w = ((d + 16) & 31) - 16;  // [-16, 15] whole samples
      if (w == 0) {
        out_.Put(1, 1);
        continue;
      }
      const mpeg4::Vlc v = mpeg4::kMotionCode[std::abs(w)];
      out_.Put(v.code, v.length);
      out_.Put(w < 0, 1);
    }
  }
  out_.Put(mpeg12::kPattern[cbp].code, mpeg12::kPattern[cbp].length);
  for (int b = 0; b < 6; ++b) {
    if (intra) {
      // DC bytes 0 and 255 do not exist (255 stands for 128).
      const int dc = std::clamp(r.dc[b], 1, 254);
      out_.Put(dc == 128 ? 255u : static_cast<std::uint32_t>(dc), 8);
    }
    if (cbp & (32 >> b)) WriteBlock(intra, CollectCoefficients(*coefficients_, b, runs_, levels_));
  }
  lastAddress_[slot] = static_cast<std::uint8_t>(address);
  EndEntry(entry);
  if (entry) {
    // The index entry records the prediction used, not the macroblock's own vector; it is zero for
    // intra.
    entry->mv[0] = static_cast<std::int16_t>(px);
    entry->mv[1] = static_cast<std::int16_t>(py);
  }
  return Bits();
}

}  // namespace dvr::usb
