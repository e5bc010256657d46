/*
 * Keeps one picture as a single block of info header and pixel rows, loaded from bitmap bytes or
 * 32-bit pixels, and changes it in place. The 3 x 3 filters read the copy in the undo slot and
 * write the picture, so SaveUndo must run before Filter at the same undo index. CFilterSteps keeps
 * that order: it points the index at the next slot, saves, then applies the filter. Undo walks the
 * index back and swaps the slot in. Loading frees every slot, so slots hold copies of the current
 * picture's size.
 */
#include "dib_image.h"

#include <algorithm>
#include <cstring>

namespace dvr::search {

namespace {

constexpr size_t kFileHeader = 14;

// Each byte is widened before its shift, so a top byte of 128 or more does not run into the sign
// bit of an int.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The colour triple's rounding: the quotient plus 0.5, cut toward zero.
int RoundDiv(int v, int d) { return static_cast<int>(static_cast<double>(v) / d + 0.5); }
uint8_t Limit(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

Status CDibImage::LoadBitmapFile(std::span<const uint8_t> file) {
  if (file.size() < kFileHeader + kHeader || file[0] != 'B' || file[1] != 'M')
    return Status::Error("not a bitmap file");
  const uint8_t* info = file.data() + kFileHeader;
  const int32_t w = static_cast<int32_t>(Le32(info + 4)), h = static_cast<int32_t>(Le32(info + 8));
  const uint16_t bits = uint16_t(info[14] | info[15] << 8);
  // A negative height would mean rows stored top-down, which Row does not handle.
  if (Le32(info) != kHeader || bits != 24 || Le32(info + 16) != 0 || w <= 0 || h <= 0 || w > 16384 || h > 16384)
    return Status::Error("only 24-bit uncompressed bitmaps can be filtered");
  // Rows are padded to whole 4-byte units: 5 pixels are 120 bits, (120 + 31) / 32 = 4 units, so 16
  // bytes for 15 of colour.
  const uint64_t stride = (uint64_t(w) * 24 + 31) / 32 * 4;
  const uint32_t bits_offset = Le32(file.data() + 10);
  // The rows must follow the info header directly, since Row looks for them there and the block is
  // copied in one piece.
  if (bits_offset != kFileHeader + kHeader || bits_offset + stride * uint64_t(h) > file.size())
    return Status::Error("the bitmap's rows do not lie inside the file");
  // Reached only once every check has passed, so a refused file leaves the old picture and its
  // undo slots as they were.
  Free();
  picture_.assign(file.begin() + kFileHeader, file.begin() + kFileHeader + kHeader + size_t(stride * h));
  width_ = w;
  height_ = h;
  return Status::Ok();
}

void CDibImage::LoadPicture(const uint8_t* bgrx, int width, int height) {
  Free();
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // The zero fill also sets the remaining header fields and the padding at the end of each row.
  picture_.assign(kHeader + size_t(stride()) * size_t(height_), 0);
  Put32(&picture_[0], kHeader);
  Put32(&picture_[4], uint32_t(width_));
  Put32(&picture_[8], uint32_t(height_));
  picture_[12] = 1;
  picture_[14] = 24;
  for (int y = 0; y < height_; ++y) {
    const uint8_t* s = bgrx + size_t(y) * size_t(width_) * 4;
    uint8_t* d = Row(y);
    for (int x = 0; x < width_; ++x, s += 4, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

void CDibImage::Free() {
  picture_.clear();
  picture_.shrink_to_fit();
  for (auto& s : slots_) std::vector<uint8_t>().swap(s);
  width_ = height_ = 0;
  undoIndex = 0;
}

const uint8_t* CDibImage::Row(int y) const {
  // Row 0 is the last one stored: with height 3 it starts two strides after the header.
  return picture_.data() + kHeader + size_t(height_ - 1 - y) * size_t(stride());
}
uint8_t* CDibImage::Row(int y) { return picture_.data() + kHeader + size_t(height_ - 1 - y) * size_t(stride()); }

void CDibImage::ToBgrx(std::vector<uint8_t>* out) const {
  out->assign(size_t(width_) * size_t(height_) * 4, 0);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* s = Row(y);
    uint8_t* d = out->data() + size_t(y) * size_t(width_) * 4;
    for (int x = 0; x < width_; ++x, s += 3, d += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

bool CDibImage::SaveUndo() {
  if (undoIndex < 0 || undoIndex >= kUndoSlots || picture_.empty()) return false;
  // A copy, not a move: the picture stays in place for the filter that follows.
  slots_[size_t(undoIndex)] = picture_;
  return true;
}

bool CDibImage::Undo() {
  if (!SlotHeld(undoIndex)) return false;
  // The undone picture stays in the slot, so a second call at the same index would bring it back.
  std::swap(slots_[size_t(undoIndex)], picture_);
  return true;
}

bool CDibImage::Filter(const Kernel3x3& k) {
  if (!SlotHeld(undoIndex) || slots_[size_t(undoIndex)].size() != picture_.size()) return false;
  // Reading from the copy keeps pixels already filtered in this pass out of their neighbours'
  // sums.
  const std::vector<uint8_t>& src = slots_[size_t(undoIndex)];
  int sum = 0;
  for (int v : k) sum += v;
  const size_t st = size_t(stride());
  auto src_row = [&](int y) { return src.data() + kHeader + size_t(height_ - 1 - y) * st; };
  for (int y = 1; y + 1 < height_; ++y) {
    const uint8_t* rows[3] = {src_row(y - 1), src_row(y), src_row(y + 1)};
    uint8_t* d = Row(y);
    for (int x = 1; x + 1 < width_; ++x)
      for (int c = 0; c < 3; ++c) {
        int v = 0;
        for (int ky = 0; ky < 3; ++ky)
          for (int kx = 0; kx < 3; ++kx) v += k[size_t(ky * 3 + kx)] * rows[ky][(x + kx - 1) * 3 + c];
        // Soften sums to 20, so a flat area of 100 gives 2000 / 20 = 100. Edges and relief sum to
        // 0 and sharpen to 1, and their values are used undivided.
        if (sum != 0 && sum != 1) v = RoundDiv(v, sum);
        d[x * 3 + c] = Limit(v);
      }
  }
  return true;
}

void CDibImage::Brightness(int amount) {
  for (int y = 0; y < height_; ++y) {
    uint8_t* d = Row(y);
    for (int i = 0; i < width_ * 3; ++i) d[i] = Limit(d[i] + amount);
  }
}

void CDibImage::Contrast(int amount) {
  for (int y = 0; y < height_; ++y) {
    uint8_t* d = Row(y);
    // Pushes values away from 128: with amount 30, 228 gains 23 and becomes 251, while 28 gets
    // -23.4 + 0.5, cut to -22, and becomes 6.
    for (int i = 0; i < width_ * 3; ++i) d[i] = Limit(d[i] + RoundDiv((d[i] - 128) * amount, 128));
  }
}

void CDibImage::Invert() {
  for (int y = 0; y < height_; ++y) {
    uint8_t* d = Row(y);
    for (int i = 0; i < width_ * 3; ++i) d[i] = uint8_t(255 - d[i]);
  }
}

bool CFilterSteps::Apply(Filter filter, const uint8_t* bgrx, int width, int height) {
  if (steps_ >= kMaxFilterSteps) return false;
  // Also reached when every step has been undone, so the next filter starts from the picture
  // passed in then.
  if (steps_ == 0) image_.LoadPicture(bgrx, width, height);
  // Step n saves into slot n - 1, the slot that Undo selects after lowering the count.
  image_.undoIndex = steps_;
  ++steps_;
  const bool saved = image_.SaveUndo();
  switch (filter) {
    case kSharpenStep: image_.Filter(kSharpen); break;
    case kSoftenStep: image_.Filter(kSoften); break;
    case kContrastStep: image_.Contrast(kAmount); break;
    case kBrightnessStep: image_.Brightness(kAmount); break;
  }
  return saved;
}

bool CFilterSteps::Undo() {
  if (steps_ <= 0) return false;
  --steps_;
  image_.undoIndex = steps_;
  return image_.Undo();
}

void CFilterSteps::Drop() {
  steps_ = 0;
  image_.Free();
}

}  // namespace dvr::search
