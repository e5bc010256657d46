#pragma once
// The working image of one embed or check: a checked copy of a bitmap file
// image in memory, the mark grid of failing pixels and the regions found.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "VelMarWaterMark0100/wm_buffer.h"
#include "VelMarWaterMark0100/wm_cluster.h"
#include "VelMarWaterMark0100/wm_format.h"
#include "VelMarWaterMark0100/wm_region.h"
#include "base/status.h"

namespace dvr::wm {

// What the headers of an image that can carry the mark say.
struct WmLayout {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t pixelSize = 0;  // L
  uint32_t rowBytes = 0;   // a stored row: width x 3 padded to a multiple of 4
};

// Accepts only a "BM" image with a 40-byte info header, 24 bits, no
// compression, width and height above 0 and 54 + L bytes present; the reason
// otherwise.
Status CheckBitmapImage(std::span<const uint8_t> image, WmLayout* layout);

class CWaterMarkImage {
 public:
  // Copies the headers and the L pixel bytes; false, keeping nothing, for an
  // image CheckBitmapImage refuses or bytes that cannot be had.
  bool Load(std::span<const uint8_t> image, Status* why = nullptr);
  // Progress notices of the check go here (none when unset).
  void SetProgress(const WmProgress* progress) { progress_ = progress; }

  // Marks every whole pixel; does nothing the second time.
  void EmbedPixels();
  // Fills the grid and the marked list; failing pixels, and the pixel after
  // each failing run, are painted white in the pixel copy.
  void ScanPixels();
  // Groups the grid's pixels into at most kMaxRegions regions; true when at
  // least one was made.
  bool ClusterMarkedPixels();

  bool loaded() const { return loaded_; }
  const uint8_t* headers() const { return headers_.data(); }
  const WmLayout& layout() const { return layout_; }
  const CWaterMark_Buffer& pixels() const { return pixels_; }
  const CMarkGrid& grid() const { return grid_; }
  const std::vector<MarkedPixel>& marked() const { return marked_; }
  const std::vector<WmRect>& regions() const { return clusters_.regions; }
  const std::vector<std::vector<MarkedPixel>>& regionSets() const { return clusters_.sets; }

 private:
  void Notify(int code, int value) const {
    if (progress_ && *progress_) (*progress_)(code, value);
  }

  std::array<uint8_t, kHeadersSize> headers_{};
  WmLayout layout_;
  CWaterMark_Buffer pixels_;
  bool loaded_ = false;
  bool embedded_ = false;
  CMarkGrid grid_;
  std::vector<MarkedPixel> marked_;
  WmClusters clusters_;
  const WmProgress* progress_ = nullptr;
};

}  // namespace dvr::wm
