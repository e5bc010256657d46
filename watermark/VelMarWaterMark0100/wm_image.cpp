/*
 * Holds one 24-bit bitmap in memory and either writes a low-bit pattern into its pixels or finds
 * the pixels where that pattern is broken. Load must succeed first, as embedding, scanning and
 * clustering do nothing until it has. Embedding and scanning share one pixel walk and one phase
 * rule, so they agree on what a pixel must carry. The scan fills the grid and the marked list,
 * which clustering then turns into regions.
 */
#include "VelMarWaterMark0100/wm_image.h"

#include <algorithm>
#include <cstring>

#include "VelMarWaterMark0100/wm_pixels.h"
#include "bmp/bmp_file.h"

namespace dvr::wm {

namespace {

// Little-endian: bytes 54, 0, 0, 0 give 54. The index is unchecked, so the caller must know that
// four bytes are there.
uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Calls visit(pixel, column, memory row, byte offset) for every pixel of the
// picture's rows that lies whole within the pixel data, in memory order; the
// padding at the end of each row is skipped.
template <typename Visit>
void ForEachPixel(uint8_t* pixels, const WmLayout& layout, Visit visit) {
  const size_t row = layout.rowBytes;
  for (int32_t memoryRow = 0; memoryRow < layout.height; ++memoryRow) {
    // Rows start at multiples of the padded length: at width 5, 15 bytes pad to 16, so row 2
    // starts at 32.
    const size_t start = size_t(memoryRow) * row;
    for (int32_t column = 0; column < layout.width; ++column) {
      const size_t at = start + size_t(column) * 3;
      // Offsets only grow, so the first pixel that does not fit ends the walk.
      if (at + 3 > layout.pixelSize) return;
      visit(pixels + at, column, memoryRow, at);
    }
  }
}

}  // namespace

Status CheckBitmapImage(std::span<const uint8_t> image, WmLayout* layout) {
  bmp::BmpInfo info;
  if (Status s = bmp::ParseBmp(image, &info); !s) return s;
  if (info.headerSize != bmp::kInfoHeaderSize) return Status::Error("Bitmap info header is not 40 bytes");
  if (info.bitCount != 24) return Status::Error("Not a 24-bit bitmap");
  if (info.compression != 0) return Status::Error("Compressed bitmaps are not supported");
  if (info.topDown) return Status::Error("Bitmap with a negative height");
  // The pixel data length: the image size, else file size - pixel offset.
  uint64_t length = U32(image, 34);
  if (length == 0) {
    const uint32_t fileSize = U32(image, 2);
    if (fileSize < info.bitsOffset) return Status::Error("Bitmap file size smaller than its pixel offset");
    length = fileSize - info.bitsOffset;
  }
  if (length == 0) return Status::Error("Bitmap without pixel data");
  if (kHeadersSize + length > image.size()) return Status::Error("Bitmap pixel data runs past the end of the file");
  *layout = {info.width, info.height, static_cast<uint32_t>(length), info.stride};
  return Status::Ok();
}

bool CWaterMarkImage::Load(std::span<const uint8_t> image, Status* why) {
  // The reset below clears every member, so the progress pointer is carried across it, and a
  // refused image leaves nothing loaded.
  const WmProgress* progress = progress_;
  *this = CWaterMarkImage();
  progress_ = progress;
  WmLayout layout;
  Status s = CheckBitmapImage(image, &layout);
  if (s && !pixels_.SetBuffer(layout.pixelSize)) s = Status::Error("Not enough memory for the picture");
  if (!s) {
    if (why) *why = s;
    return false;
  }
  std::memcpy(headers_.data(), image.data(), kHeadersSize);
  std::memcpy(pixels_.GetBuffer(), image.data() + kHeadersSize, layout.pixelSize);
  layout_ = layout;
  loaded_ = true;
  return true;
}

void CWaterMarkImage::EmbedPixels() {
  if (!loaded_ || embedded_) return;
  ForEachPixel(pixels_.GetBuffer(), layout_, [](uint8_t* p, int32_t column, int32_t memoryRow, size_t) {
    SetPixelParity(p, static_cast<int>((column + memoryRow) & 1));
  });
  embedded_ = true;
}

void CWaterMarkImage::ScanPixels() {
  if (!loaded_) return;
  Notify(kScanStart, 0);
  grid_.Reset(layout_.width, layout_.height);
  marked_.clear();
  const bool progress = progress_ && *progress_;
  int lastPercent = 0;
  bool inRun = false;
  ForEachPixel(pixels_.GetBuffer(), layout_, [&](uint8_t* p, int32_t column, int32_t memoryRow, size_t at) {
    const int32_t row = layout_.height - 1 - memoryRow;
    // The phase uses the memory row, as in embedding; at height 4 the picture row would flip every
    // phase.
    const bool fails = !TestPixelParity(p, static_cast<int>((column + memoryRow) & 1));
    // Results of fail, fail, pass, pass mark the first three pixels; inRun is not reset at a row's
    // end.
    if (fails || inRun) {
      // A failing pixel, or the one passing pixel that follows a failing run.
      p[0] = p[1] = p[2] = 255;
      inRun = fails;
      grid_.Set(column, row, 1);
      marked_.push_back({column, row});
    }
    if (progress) {
      const int percent = PercentUp(at, layout_.pixelSize);
      if (percent != lastPercent) {
        Notify(kScanProgress, percent);
        lastPercent = percent;
      }
    }
  });
  Notify(kScanEnd, 100);
}

bool CWaterMarkImage::ClusterMarkedPixels() {
  if (!loaded_) return false;
  clusters_ = ClusterGrid(grid_, marked_.size(), progress_);
  return !clusters_.regions.empty();
}

}  // namespace dvr::wm
