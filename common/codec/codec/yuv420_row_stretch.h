#pragma once
// One row of a decoded 4:2:0 picture stretched to a pane's width and turned
// into 32-bit pixels in one step: each target pixel is the picture's pixel
// under its centre (the columns the 32-bit stretch picks), its B G R X as the
// decoder's converter makes them (X = 255). Only the pixels drawn are
// converted, and no whole-picture copy is made. The columns are worked out
// once for a stretch. Implemented by the Decoder library.
#include <cstdint>
#include <vector>

namespace dvr {

class Yuv420RowStretch {
 public:
  // `width` picture pixels stretched to `targetWidth`, of which the `count`
  // target pixels from `skip` on are drawn. False where this machine has no
  // path for it (AVX-512 with byte permutes) or the stretch shrinks a picture
  // to about half its width or less; Row then draws nothing.
  bool Plan(int width, int targetWidth, int skip, int count);
  bool Planned(int width, int targetWidth, int skip, int count) const {
    return width == width_ && targetWidth == targetWidth_ && skip == skip_ && count == count_;
  }
  bool ready() const { return !blocks_.empty(); }
  // Writes the `count` target pixels of the row whose luma is `y` and whose
  // chroma rows are `u` and `v`.
  void Row(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint32_t* to) const;

  // The picture's column of target pixel `x` (counted from the stretch's
  // first, not from `skip`).
  static int Column(int x, int width, int targetWidth) {
    return static_cast<int>((2 * std::int64_t(x) + 1) * width / (2 * std::int64_t(targetWidth)));
  }

  // 32 target pixels: where their luma and chroma bytes are read from, each
  // pixel's byte among the 64 read (in the even bytes of 16-bit lanes), and
  // which bytes may be read and written (the row's end).
  struct alignas(64) Block {
    std::uint8_t luma[64];
    std::uint8_t chroma[64];
    std::uint64_t lumaLoad, chromaLoad, storeFirst, storeSecond;
    int lumaFrom, chromaFrom;
  };

 private:
  int width_ = 0, targetWidth_ = 0, skip_ = -1, count_ = 0;
  std::vector<Block> blocks_;
};

}  // namespace dvr
