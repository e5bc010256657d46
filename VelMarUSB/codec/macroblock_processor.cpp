/*
 * Drives one picture at a time through parsing, rewriting, reconstruction and display.
 * BeginPicture fixes what is done and turns the picture buffers; ProcessMacroblock is then called
 * once for each macroblock, and the store's walk supplies its position and its neighbours'
 * records. The reader fills the current record and the shared coefficient record, from which both
 * the writer and Reconstruct work. Decoded pixels go into the store's target, which later pictures
 * predict from, so the post filter works on a separate copy. After a false result the caller has
 * to call AbandonPicture.
 */
#include "codec/macroblock_processor.h"

#include <algorithm>
#include <cstring>

#include "codec/dsp.h"
#include "codec/post_filter.h"
#include "codec/quant_scales.h"

namespace dvr::usb {
namespace {

// Position, in the transposed layout the inverse DCT takes, of the n-th
// coefficient in zigzag order.
constexpr std::array<std::uint8_t, 64> BuildTransposedScan() {
  std::array<std::uint8_t, 64> t{};
  for (int n = 0; n < 64; ++n) {
    const int k = kZigzagToRaster[n];
    // Swaps row and column: raster place 1 (row 0, column 1) becomes 8, raster place 8 becomes 1.
    t[n] = static_cast<std::uint8_t>((k % 8) * 8 + k / 8);
  }
  return t;
}
constexpr std::array<std::uint8_t, 64> kTransposedScan = BuildTransposedScan();

}  // namespace

CMacroblockProcessor::CMacroblockProcessor(CBitstreamReader* reader, CBitstreamWriter* writer, FormatBlock* format,
                                           PictureRecord* picture, CoefficientRecord* coefficients, int pixelFormat,
                                           std::uint8_t mapValue, const std::uint8_t* map, int mapStride)
    : reader_(reader),
      writer_(writer),
      format_(format),
      picture_(picture),
      coefficients_(coefficients),
      pixelFormat_(pixelFormat),
      mapValue_(mapValue),
      map_(map),
      mapStride_(std::max(mapStride, format->widthMb)),
      tables_(new (std::nothrow) CDequantTables(format->code & 63, format->customMatrices ? format : nullptr)),
      store_(format->widthMb, format->heightMb) {
  // Until SetRegion is called the region is the whole picture, with x0_ and y0_ at 0 and both
  // filter levels at 0.
  x1_ = format->widthMb - 1;
  y1_ = format->heightMb - 1;
}

// The bounds are inclusive and taken as given. levelA rules luma, levelB chroma, and with levelA
// at 0 or below the filter is bypassed for both. Call it between pictures: if the filter came on
// halfway, earlier macroblocks would be output from the filtered picture without having been
// copied there.
void CMacroblockProcessor::SetRegion(int levelA, int levelB, int x0, int x1, int y0, int y1) {
  levelA_ = levelA;
  levelB_ = levelB;
  x0_ = x0;
  x1_ = x1;
  y0_ = y0;
  y1_ = y1;
}

void CMacroblockProcessor::BeginPicture(bool decode, bool write, std::uint32_t flags, std::uint8_t* image,
                                        long pitch) {
  // Without dequantiser tables, whose allocation may have failed, the picture is still parsed and
  // written but not decoded.
  decode_ = decode && tables_;
  write_ = write && writer_;
  flags_ = flags;
  // A null image_ only stops the output; reconstruction goes on, because later pictures need the
  // references.
  image_ = decode_ && WritesPixels(pixelFormat_) ? image : nullptr;
  pitch_ = pitch;
  // Collects the sum of the macroblock quantisers. It has to start at 0, since a picture header
  // may read it after the first macroblock.
  picture_->quantiser = 0;
  const int type = picture_->type;
  anchor_ = type == kPictureI || type == kPictureP;
  if (anchor_) {
    store_.BeginAnchor();
    if (!decode_) store_.ForgetSameAsOlder();  // the buffers turn without new content
  } else {
    store_.BeginOther();
  }
  // Starts the walk over; ProcessMacroblock advances before it reads the position.
  store_.Restart();
}

bool CMacroblockProcessor::ProcessMacroblock(std::uint32_t* readerResult, MacroblockIndexEntry* entry) {
  store_.Advance();
  const int column = store_.Column(), row = store_.Row();
  WorkRecord& current = store_.Current();
  // Kept in the record because the filter reaches this macroblock only after later ones have been
  // parsed.
  current.inRegion = !map_ || map_[static_cast<long>(row) * mapStride_ + column] == mapValue_;
  current.mb.column = column;
  current.mb.row = row;
  const MacroblockContext context{&store_.AboveLeft().mb, &store_.Above().mb, &store_.AboveRight().mb,
                                  &store_.Left().mb};
  const std::uint32_t result = reader_->ParseMacroblock(context, &current.mb);
  if (readerResult) *readerResult = result;
  // Leaves before the quantiser sum, the writer and the target are touched.
  if (reader_->Damaged()) return false;
  picture_->quantiser += current.mb.quantiser;
  if (write_) {
    // The picture header waits for the first macroblock to be parsed, so that the quantiser sum
    // already holds its quantiser.
    if (column == 0 && row == 0 && !(flags_ & kFlagNoPictureHeader)) writer_->WritePictureHeader();
    writer_->WriteMacroblock(context, current.mb, entry);
  }
  if (!decode_) return true;
  Reconstruct(current.mb);
  if (!image_) return true;
  if (levelA_ <= 0) {
    Output(store_.Target(), column, row);
    return true;
  }
  // The filter runs one row and one column behind: a macroblock is finished
  // once its right and lower neighbours are reconstructed; the last column
  // and row finish as they are reached.
  CopyToFiltered(column, row);
  // At column 5, row 3 this finishes column 4, row 2. In a picture of 45 x 36 the last macroblock
  // finishes four: columns 43 and 44 of rows 34 and 35. Each macroblock is finished exactly once.
  const int lastColumn = format_->widthMb - 1, lastRow = format_->heightMb - 1;
  if (row > 0 && column > 0) FinishMacroblock(column - 1, row - 1, store_.AboveLeft());
  if (row > 0 && column == lastColumn) FinishMacroblock(column, row - 1, store_.Above());
  if (row == lastRow && column > 0) FinishMacroblock(column - 1, row, store_.Left());
  if (row == lastRow && column == lastColumn) FinishMacroblock(column, row, current);
  return true;
}

void CMacroblockProcessor::AbandonPicture() {
  // Only an anchor turned the reference buffers, so only an anchor has to be taken back.
  if (anchor_) store_.UndoAnchor();
  if (!image_) return;
  const Picture420& shown = store_.NewestAnchor();
  // Repaints the whole image, since macroblocks before the damaged one may already have been
  // output.
  for (int r = 0; r < format_->heightMb; ++r)
    for (int c = 0; c < format_->widthMb; ++c) Output(shown, c, r);
}

bool CMacroblockProcessor::VectorsInside(const MacroblockRecord& mb, const int* vx, const int* vy) const {
  const int w = format_->widthMb, h = format_->heightMb;
  for (int b = 0; b < 4; ++b) {
    // Vectors count half pixels, so 32 is one macroblock. In column 2 of 45 the range is -64 to
    // 1344, which keeps the whole macroblock inside when moved by this vector.
    if (vx[b] < -32 * mb.column || vx[b] > 32 * (w - mb.column - 1)) return false;
    if (vy[b] < -32 * mb.row || vy[b] > 32 * (h - mb.row - 1)) return false;
  }
  // Every block, chroma included, must read inside its plane.
  for (int b = 0; b < 6; ++b) {
    const int scale = b < 4 ? 16 : 8;
    const int bx = mb.column * scale + (b < 4 ? (b & 1) * 8 : 0);
    const int by = mb.row * scale + (b < 4 ? (b >> 1) * 8 : 0);
    // The shift rounds down and the low bit adds the half: -3 is -2 whole pixels plus a half. A
    // half position also reads one more column or row, hence the added bit in the test.
    const int x = bx + (vx[b] >> 1), y = by + (vy[b] >> 1);
    if (x < 0 || y < 0 || x + 8 + (vx[b] & 1) > w * scale || y + 8 + (vy[b] & 1) > h * scale) return false;
  }
  return true;
}

bool CMacroblockProcessor::Predict(const MacroblockRecord& mb) {
  std::copy(mb.mvx, mb.mvx + 6, predictX_);
  std::copy(mb.mvy, mb.mvy + 6, predictY_);
  bool zero = true;
  for (int b = 0; b < 6; ++b) zero &= predictX_[b] == 0 && predictY_[b] == 0;
  if (!zero && !VectorsInside(mb, predictX_, predictY_)) {
    // One vector that leads outside drops all six, so the macroblock is predicted from the same
    // place in the reference.
    std::fill(predictX_, predictX_ + 6, 0);
    std::fill(predictY_, predictY_ + 6, 0);
    zero = true;
  }
  // A macroblock that only repeats the reference, in an anchor whose target
  // already holds the same pixels, needs no copy at all.
  bool coded = false;
  for (int b = 0; b < 6; ++b) coded |= (mb.cbp & (32 >> b)) && coefficients_->count[b] > 0;
  if (anchor_) {
    // The flag is renewed before the skip is taken. A first plain repeat is copied and sets it, a
    // repeat that finds it set is skipped, and a moved or coded macroblock clears it.
    std::uint8_t& same = store_.SameAsOlder()[mb.row * format_->widthMb + mb.column];
    const bool copy = zero && !coded;
    const bool skip = copy && same;
    same = copy;
    if (skip) return false;
  }
  // The backward flag counts in B pictures only; any other picture predicts forward.
  const bool backward = picture_->type == kPictureB && (mb.flags & kMbBackward);
  const Picture420& ref = backward ? store_.Backward() : store_.Forward();
  const Picture420& dst = store_.Target();
  const int lx = mb.column * 16, ly = mb.row * 16;
  auto block = [&](const Plane& from, const Plane& to, int x, int y, int vx, int vy, int size) {
    const std::uint8_t* src = from.data + static_cast<long>(y + (vy >> 1)) * from.stride + x + (vx >> 1);
    PredictBlock(src, from.stride, vx & 1, vy & 1, size, to.data + static_cast<long>(y) * to.stride + x, to.stride);
  };
  // Four equal luma vectors allow a single 16 x 16 prediction in place of four 8 x 8 ones.
  const bool oneVector = predictX_[1] == predictX_[0] && predictX_[2] == predictX_[0] &&
                         predictX_[3] == predictX_[0] && predictY_[1] == predictY_[0] &&
                         predictY_[2] == predictY_[0] && predictY_[3] == predictY_[0];
  if (oneVector) {
    block(ref.y, dst.y, lx, ly, predictX_[0], predictY_[0], 16);
  } else {
    for (int b = 0; b < 4; ++b)
      block(ref.y, dst.y, lx + (b & 1) * 8, ly + (b >> 1) * 8, predictX_[b], predictY_[b], 8);
  }
  block(ref.cb, dst.cb, mb.column * 8, mb.row * 8, predictX_[4], predictY_[4], 8);
  block(ref.cr, dst.cr, mb.column * 8, mb.row * 8, predictX_[5], predictY_[5], 8);
  // False tells Reconstruct that the prediction is already the final picture content.
  return coded;
}

void CMacroblockProcessor::DecodeBlock(const MacroblockRecord& mb, int b, std::uint8_t* dst, int stride) {
  const bool intra = mb.flags & kMbIntra;
  // The clamp keeps the loop below within 64 entries whatever count the record holds.
  const int count = (mb.cbp & (32 >> b)) ? std::clamp(coefficients_->count[b], 0, 64) : 0;
  const int q = mb.quantiser;
  std::int32_t dc = 0;
  if (intra) {
    const std::int64_t factor = b < 4 ? tables_->LumaDc(q) : tables_->ChromaDc(q);
    // The factor has 16 fraction bits; the product is formed in 64 bits and then held to the range
    // of a 16-bit coefficient.
    dc = static_cast<std::int32_t>(std::clamp<std::int64_t>((mb.dc[b] * factor) >> 16, -32768, 32767));
    // With DC alone the block is flat and needs no transform. The DC is in 64ths of a grey level:
    // 8192 fills the block with 128.
    if (count == 0) {
      FillBlock(static_cast<std::uint8_t>(std::clamp(dc >> 6, 0, 255)), dst, stride);
      return;
    }
  } else if (count == 0) {
    return;  // the prediction stands
  }
  // Only the coded places are set below, so values of the previous block must go.
  std::memset(coefficients64_, 0, sizeof coefficients64_);
  const std::int32_t* factors = intra ? tables_->Intra(q) : tables_->Inter(q);
  const bool rounding = intra ? tables_->IntraRounding() : true;
  // Each entry holds the zeros before its coefficient. An intra block starts at 0, the place of
  // its DC, so a first run of 0 lands on 1; an inter block starts at -1 and lands on 0.
  int position = intra ? 0 : -1;
  if (intra) coefficients64_[0] = static_cast<std::int16_t>(dc);
  for (int i = 0; i < count; ++i) {
    position += coefficients_->position[b][i] + 1;
    if (position > 63) break;
    // The factors are indexed by the transposed place too, so both tables must keep that layout.
    const int at = kTransposedScan[position];
    coefficients64_[at] =
        static_cast<std::int16_t>(CDequantTables::Dequantise(coefficients_->level[b][i], factors[at], rounding));
  }
  InverseDct(coefficients64_, samples_);
  // An inter residual is added to what dst holds, so Predict must have run before.
  if (intra) StoreSamples(samples_, dst, stride);
  else AddResidual(samples_, dst, stride);
}

void CMacroblockProcessor::Reconstruct(const MacroblockRecord& mb) {
  if (!(mb.flags & kMbIntra)) {
    if (!Predict(mb)) return;  // no residual to add
  } else if (anchor_) {
    // New content breaks the repeat, so the next anchor may not skip its copy here.
    store_.SameAsOlder()[mb.row * format_->widthMb + mb.column] = 0;
  }
  const Picture420& t = store_.Target();
  const int lx = mb.column * 16, ly = mb.row * 16, cx = mb.column * 8, cy = mb.row * 8;
  for (int b = 0; b < 4; ++b) {
    std::uint8_t* dst = t.y.data + static_cast<long>(ly + (b >> 1) * 8) * t.y.stride + lx + (b & 1) * 8;
    DecodeBlock(mb, b, dst, t.y.stride);
  }
  DecodeBlock(mb, 4, t.cb.data + static_cast<long>(cy) * t.cb.stride + cx, t.cb.stride);
  DecodeBlock(mb, 5, t.cr.data + static_cast<long>(cy) * t.cr.stride + cx, t.cr.stride);
}

void CMacroblockProcessor::CopyToFiltered(int column, int row) {
  const Picture420& from = store_.Target();
  const Picture420& to = store_.Filtered();
  for (int r = 0; r < 16; ++r) {
    // One offset serves both pictures, which therefore need equal strides; cr likewise relies on
    // the stride of cb.
    const long at = static_cast<long>(row * 16 + r) * from.y.stride + column * 16;
    std::memcpy(to.y.data + at, from.y.data + at, 16);
  }
  for (int r = 0; r < 8; ++r) {
    const long at = static_cast<long>(row * 8 + r) * from.cb.stride + column * 8;
    std::memcpy(to.cb.data + at, from.cb.data + at, 8);
    std::memcpy(to.cr.data + at, from.cr.data + at, 8);
  }
}

void CMacroblockProcessor::Filter(int column, int row, int q) {
  const Picture420& p = store_.Filtered();
  const int lastColumn = format_->widthMb - 1, lastRow = format_->heightMb - 1;
  const int lx = column * 16, ly = row * 16, cx = column * 8, cy = row * 8;
  q = std::max(q, 1);
  // The macroblock's own inner edges and its edges to the right and below
  // (the region's first row and column keep their top and left edges).
  for (int stage = 1; stage <= 2 && stage <= levelA_; ++stage) {
    const bool chroma = levelB_ >= stage;
    if (stage == 1) {  // horizontal edges
      DeblockHorizontalEdge(p.y, lx, ly + 8, 16, q);
      // The last row has no macroblock below. Chroma is filtered in here as well, because its 8 x
      // 8 block has no inner edge.
      if (row < lastRow) {
        DeblockHorizontalEdge(p.y, lx, ly + 16, 16, q);
        if (chroma) {
          DeblockHorizontalEdge(p.cb, cx, cy + 8, 8, q);
          DeblockHorizontalEdge(p.cr, cx, cy + 8, 8, q);
        }
      }
    } else {  // vertical edges
      DeblockVerticalEdge(p.y, lx + 8, ly, 16, q);
      if (column < lastColumn) {
        DeblockVerticalEdge(p.y, lx + 16, ly, 16, q);
        if (chroma) {
          DeblockVerticalEdge(p.cb, cx + 8, cy, 8, q);
          DeblockVerticalEdge(p.cr, cx + 8, cy, 8, q);
        }
      }
    }
  }
  if (levelA_ < 3) return;
  BlockLevels luma[4];
  int widest = 0;
  // All four blocks are measured after deblocking and before any is changed by the deringing. On
  // equal ranges the earlier block stays the widest.
  for (int b = 0; b < 4; ++b) {
    luma[b] = MeasureBlock(p.y, lx + (b & 1) * 8, ly + (b >> 1) * 8);
    if (luma[b].Range() > luma[widest].Range()) widest = b;
  }
  const int widestRange = luma[widest].Range();
  if (widestRange >= 16) {
    for (int b = 0; b < 4; ++b) {
      // Flat blocks beside a strong edge borrow its threshold: with ranges 20, 90, 40 and 10, the
      // blocks of 20 and 10 take that of the 90 block, while 40 keeps its own.
      const int threshold =
          luma[b].Range() < 32 && widestRange >= 64 ? luma[widest].Threshold() : luma[b].Threshold();
      DeringBlock(p.y, p.width, p.height, lx + (b & 1) * 8, ly + (b >> 1) * 8, threshold, q);
    }
  }
  if (levelB_ >= 3) {
    for (const Plane* c : {&p.cb, &p.cr}) {
      const BlockLevels l = MeasureBlock(*c, cx, cy);
      if (l.Range() >= 16) DeringBlock(*c, p.width / 2, p.height / 2, cx, cy, l.Threshold(), q);
    }
  }
}

void CMacroblockProcessor::FinishMacroblock(int column, int row, const WorkRecord& record) {
  // Only the filtering depends on the region and the map; the output below happens for every
  // macroblock.
  if (record.inRegion && column >= x0_ && column <= x1_ && row >= y0_ && row <= y1_)
    Filter(column, row, record.mb.quantiser);
  Output(store_.Filtered(), column, row);
}

void CMacroblockProcessor::Output(const Picture420& from, int column, int row) {
  const int heightLines = format_->heightMb * 16;
  const long line = BottomUp(pixelFormat_) ? heightLines - 1 - row * 16 : row * 16;
  const long step = BottomUp(pixelFormat_) ? -pitch_ : pitch_;
  // A macroblock is 16 pixels wide, so the column times the bytes per 16 pixels is its offset in
  // the line.
  std::uint8_t* out = image_ + line * pitch_ + static_cast<long>(column) * BytesPer16Pixels(pixelFormat_);
  WriteMacroblockPixels(pixelFormat_, from, column * 16, row * 16, out, step);
}

std::uint32_t CMacroblockProcessor::ConvertToRgb(std::uint8_t* destination, int selector) const {
  if (!destination) return 2;
  const Picture420& p = store_.NewestAnchor();
  const int format = selector == 0 ? kPixelBgr0 : kPixelBgr;
  // Lines are packed without padding: a width of 720 takes 2880 or 2160 bytes a line, and the
  // destination must hold that times the height. The source is the unfiltered anchor.
  const long pitch = static_cast<long>(p.width) * (selector == 0 ? 4 : 3);
  WritePixels(format, p, 0, 0, p.width, p.height, destination + (p.height - 1) * pitch, -pitch);
  return 0;
}

}  // namespace dvr::usb
