#pragma once
// The macroblock processor's memory: three planar 4:2:0 pictures (the one
// being reconstructed and the two references), a fourth for the
// post-filter, and a ring of widthMb + 2 macroblock records that holds the
// current macroblock and its neighbours above-left, above, above-right and
// left. Everything is allocated once, when the store is made.
#include <cstdint>
#include <memory>

#include "codec/bitstream_records.h"
#include "codec/pixel_output.h"

namespace dvr::usb {

struct WorkRecord {
  MacroblockRecord mb;
  bool inRegion;
};

class CPictureStore {
 public:
  CPictureStore(int widthMb, int heightMb);
  bool Valid() const { return memory_ && ring_ && same_; }

  int WidthMb() const { return widthMb_; }
  int HeightMb() const { return heightMb_; }

  // Role changes at the start of a picture. An anchor (I or P) is
  // reconstructed into the older reference, which then becomes the newer
  // one; a B picture into the scratch picture.
  void BeginAnchor();
  void BeginOther() { target_ = 2; }
  // Takes back the last BeginAnchor (the picture proved damaged): the
  // previous anchor is the newest again.
  void UndoAnchor();

  const Picture420& Target() const { return pictures_[target_]; }
  const Picture420& Forward() const { return pictures_[older_]; }    // the older anchor
  const Picture420& Backward() const { return pictures_[newer_]; }   // the newer anchor
  const Picture420& NewestAnchor() const { return pictures_[newer_]; }
  const Picture420& Filtered() const { return pictures_[3]; }

  // Per macroblock: whether the newer anchor's macroblock is a plain copy of
  // the older one's (so a copy back into the older buffer can be left out).
  std::uint8_t* SameAsOlder() { return same_.get(); }
  void ForgetSameAsOlder();

  // The ring: Restart() before a picture's first macroblock, Advance() for
  // each macroblock.
  void Restart();
  void Advance();
  int Column() const { return column_; }
  int Row() const { return row_; }
  WorkRecord& Current() { return ring_[current_]; }
  WorkRecord& AboveLeft() { return ring_[aboveLeft_]; }
  WorkRecord& Above() { return ring_[above_]; }
  WorkRecord& AboveRight() { return ring_[aboveRight_]; }
  WorkRecord& Left() { return ring_[left_]; }

 private:
  int Wrap(int i) const { return i < 0 ? i + ringSize_ : i >= ringSize_ ? i - ringSize_ : i; }

  int widthMb_, heightMb_;
  std::unique_ptr<std::uint8_t[]> memory_;
  Picture420 pictures_[4];
  int older_ = 0, newer_ = 1, target_ = 0;
  int ringSize_;
  std::unique_ptr<WorkRecord[]> ring_;
  std::unique_ptr<std::uint8_t[]> same_;
  int column_ = -1, row_ = 0;
  int aboveLeft_ = -1, above_ = 0, aboveRight_ = 1, left_ = 0, current_ = 0;
};

}  // namespace dvr::usb
