#pragma once
// Which macroblocks of the last I or P picture went out as not coded. In
// standard MPEG-4 signalling a B picture's macroblock at such a place is not
// sent at all: it is the forward reference's, with a zero vector. The
// writer and the reader keep one each, marked as the anchor's macroblocks
// pass.
#include <cstdint>
#include <vector>

namespace dvr::usb {

class CAnchorSkips {
 public:
  // Starts an anchor picture of widthMb x heightMb: nothing skipped yet.
  void BeginAnchor(int widthMb, int heightMb) {
    widthMb_ = widthMb > 0 ? widthMb : 0;
    skipped_.assign(static_cast<std::size_t>(widthMb_) * (heightMb > 0 ? heightMb : 0), 0);
  }
  void Mark(int column, int row, bool skipped) {
    if (const std::size_t at = Index(column, row); at < skipped_.size()) skipped_[at] = skipped;
  }
  bool Skipped(int column, int row) const {
    const std::size_t at = Index(column, row);
    return at < skipped_.size() && skipped_[at];
  }

 private:
  std::size_t Index(int column, int row) const {
    if (column < 0 || row < 0 || column >= widthMb_) return skipped_.size();
    return static_cast<std::size_t>(row) * widthMb_ + column;
  }
  int widthMb_ = 0;
  std::vector<std::uint8_t> skipped_;
};

}  // namespace dvr::usb
