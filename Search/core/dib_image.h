#pragma once
// The image buffer of the picture filters: a 24-bit bitmap (40-byte info
// header, rows bottom-up, blue green red, rows padded to 4 bytes) with an
// undo stack of 256 slots; sharpen, soften, edges, relief, brightness,
// contrast and invert over the whole picture, each channel rounded as the
// colour triple does (the quotient plus 0.5, cut toward zero) and limited
// to 0-255.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/status.h"

namespace dvr::search {

inline constexpr int kUndoSlots = 256;
inline constexpr int kMaxFilterSteps = 255;

using Kernel3x3 = std::array<int, 9>;  // row by row, top row first
inline constexpr Kernel3x3 kSoften{1, 3, 1, 3, 4, 3, 1, 3, 1};
inline constexpr Kernel3x3 kSharpen{0, -1, 0, -1, 5, -1, 0, -1, 0};
inline constexpr Kernel3x3 kEdges{-1, -1, -1, -1, 8, -1, -1, -1, -1};
inline constexpr Kernel3x3 kRelief{1, 1, 0, 1, 0, -1, 0, -1, -1};

class CDibImage {
 public:
  // From the bytes of a .BMP file: everything after its 14-byte file
  // header. Only 24-bit uncompressed pictures with a 40-byte info header
  // whose rows lie inside the file are taken.
  Status LoadBitmapFile(std::span<const uint8_t> file);
  // From a 32-bit picture (B G R X), rows top-down.
  void LoadPicture(const uint8_t* bgrx, int width, int height);
  // Frees the picture and every undo slot.
  void Free();

  bool empty() const { return picture_.empty(); }
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return (width_ * 24 + 31) / 32 * 4; }
  // The whole block: info header, then the rows.
  const std::vector<uint8_t>& block() const { return picture_; }
  // Row `y` counted from the top.
  const uint8_t* Row(int y) const;
  uint8_t* Row(int y);
  // The picture as 32-bit pixels (B G R X), rows top-down.
  void ToBgrx(std::vector<uint8_t>* out) const;

  int undoIndex = 0;  // the slot the next save writes and undo swaps with
  // Copies the picture into the slot at the undo index (replacing what it held).
  bool SaveUndo();
  // Swaps the slot at the undo index with the picture; false when it is empty.
  bool Undo();
  bool SlotHeld(int slot) const { return slot >= 0 && slot < kUndoSlots && !slots_[size_t(slot)].empty(); }

  // 3 x 3 filter from the copy at the undo index into the picture; border
  // pixels keep their values. Without that copy nothing changes (false).
  bool Filter(const Kernel3x3& kernel);
  void Brightness(int amount);
  void Contrast(int amount);
  void Invert();

 private:
  static constexpr int kHeader = 40;
  std::vector<uint8_t> picture_;
  int width_ = 0, height_ = 0;
  std::array<std::vector<uint8_t>, kUndoSlots> slots_;
};

// The filter buttons' steps over one picture: the first use takes the shown
// picture; each use saves an undo step and applies its filter (at most 255
// steps); undo takes the last step back.
class CFilterSteps {
 public:
  enum Filter { kSharpenStep, kSoftenStep, kContrastStep, kBrightnessStep };
  static constexpr int kAmount = 30;

  // Applies `filter` to the buffer; on the first step the picture (B G R X,
  // top-down) is taken first. False once 255 steps are in use.
  bool Apply(Filter filter, const uint8_t* bgrx, int width, int height);
  // Takes the last step back; false when none is left.
  bool Undo();
  // Forgets the steps and the picture (a new frame replaces it).
  void Drop();
  int steps() const { return steps_; }
  const CDibImage& image() const { return image_; }

 private:
  CDibImage image_;
  int steps_ = 0;
};

}  // namespace dvr::search
