#include "VelMarWaterMark0100/wm_image.h"

#include <algorithm>
#include <cstring>

#include "VelMarWaterMark0100/wm_pixels.h"
#include "bmp/bmp_file.h"

namespace dvr::wm {

namespace {

uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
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
  *layout = {info.width, info.height, static_cast<uint32_t>(length)};
  return Status::Ok();
}

bool CWaterMarkImage::Load(std::span<const uint8_t> image, Status* why) {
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
  uint8_t* p = pixels_.GetBuffer();
  const size_t count = layout_.pixelSize / 3;
  int32_t column = 0;
  int phaseOfRow = 0;  // phase of column 0 in this memory row
  for (size_t k = 0; k < count; ++k, p += 3) {
    SetPixelParity(p, (column & 1) ^ phaseOfRow);
    if (++column == layout_.width) {
      column = 0;
      phaseOfRow ^= 1;
    }
  }
  embedded_ = true;
}

void CWaterMarkImage::ScanPixels() {
  if (!loaded_) return;
  Notify(kScanStart, 0);
  grid_.Reset(layout_.width, layout_.height);
  marked_.clear();
  uint8_t* p = pixels_.GetBuffer();
  const size_t count = layout_.pixelSize / 3;
  const bool progress = progress_ && *progress_;
  int lastPercent = 0;
  int32_t column = 0;
  int64_t memoryRow = 0;
  bool inRun = false;
  for (size_t k = 0; k < count; ++k, p += 3) {
    const int64_t row = int64_t{layout_.height} - 1 - memoryRow;  // below 0 past the picture's rows
    const bool fails = !TestPixelParity(p, static_cast<int>((column + memoryRow) & 1));
    if (fails || inRun) {
      // A failing pixel, or the one passing pixel that follows a failing run.
      p[0] = p[1] = p[2] = 255;
      inRun = fails;
      grid_.Set(column, row, 1);
      marked_.push_back({column, static_cast<int32_t>(row)});
    }
    if (progress) {
      const int percent = PercentUp(uint64_t{3} * k, layout_.pixelSize);
      if (percent != lastPercent) {
        Notify(kScanProgress, percent);
        lastPercent = percent;
      }
    }
    if (++column == layout_.width) {
      column = 0;
      ++memoryRow;
    }
  }
  Notify(kScanEnd, 100);
}

bool CWaterMarkImage::ClusterMarkedPixels() {
  if (!loaded_) return false;
  clusters_ = ClusterGrid(grid_, marked_.size(), progress_);
  return !clusters_.regions.empty();
}

}  // namespace dvr::wm
