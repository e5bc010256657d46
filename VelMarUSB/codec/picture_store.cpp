/*
 * Cuts one allocation into four pictures and gives them roles by index, so a change of reference
 * copies no pixels. The macroblock ring works the same way: Restart places five indices at fixed
 * distances and Advance moves them together by one slot, so a record filled as current turns up
 * later as left, above-right, above and above-left.
 */
#include "codec/picture_store.h"

#include <cstring>
#include <new>

namespace dvr::usb {

CPictureStore::CPictureStore(int widthMb, int heightMb)
    : widthMb_(widthMb), heightMb_(heightMb), ringSize_(widthMb + 2) {
  const int lumaStride = widthMb * 16, chromaStride = widthMb * 8;
  const std::size_t luma = static_cast<std::size_t>(lumaStride) * heightMb * 16;
  const std::size_t chroma = static_cast<std::size_t>(chromaStride) * heightMb * 8;
  const std::size_t perPicture = luma + 2 * chroma;
  memory_.reset(new (std::nothrow) std::uint8_t[perPicture * 4 + 64]);
  ring_.reset(new (std::nothrow) WorkRecord[static_cast<std::size_t>(ringSize_)]);
  same_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(widthMb) * heightMb]);
  if (!memory_ || !ring_ || !same_) return;
  ForgetSameAsOlder();
  std::memset(ring_.get(), 0, sizeof(WorkRecord) * static_cast<std::size_t>(ringSize_));
  // Black pictures to begin with (a P picture before any I picture shows grey
  // rather than old memory).
  std::uint8_t* base = memory_.get();
  // At 10 bytes past a 64-byte boundary this moves on 54, within the 64 spare bytes. A picture
  // takes 384 bytes per macroblock, so the later ones stay aligned too.
  base += (64 - reinterpret_cast<std::uintptr_t>(base) % 64) % 64;
  for (Picture420& p : pictures_) {
    p.width = lumaStride;
    p.height = heightMb * 16;
    p.y = {base, lumaStride};
    p.cb = {base + luma, chromaStride};
    p.cr = {base + luma + chroma, chromaStride};
    std::memset(base, 16, luma);
    std::memset(base + luma, 128, 2 * chroma);
    base += perPicture;
  }
}

void CPictureStore::ForgetSameAsOlder() {
  std::memset(same_.get(), 0, static_cast<std::size_t>(widthMb_) * heightMb_);
}

void CPictureStore::BeginAnchor() {
  target_ = older_;
  older_ = newer_;
  newer_ = target_;
}

void CPictureStore::UndoAnchor() {
  // Relies on target_ still naming the overwritten buffer: a BeginOther in between would turn the
  // scratch picture into a reference.
  newer_ = older_;
  older_ = target_;
  ForgetSameAsOlder();
}

void CPictureStore::Restart() {
  // One step before the first macroblock, so Advance must run once before Current is used.
  column_ = -1;
  row_ = 0;
  aboveLeft_ = Wrap(-1);
  above_ = 0;
  aboveRight_ = Wrap(1);
  left_ = Wrap(widthMb_ - 1);
  current_ = Wrap(widthMb_);
}

void CPictureStore::Advance() {
  if (++column_ == widthMb_) {
    column_ = 0;
    ++row_;
  }
  aboveLeft_ = Wrap(aboveLeft_ + 1);
  above_ = Wrap(above_ + 1);
  aboveRight_ = Wrap(aboveRight_ + 1);
  left_ = Wrap(left_ + 1);
  current_ = Wrap(current_ + 1);
}

}  // namespace dvr::usb
