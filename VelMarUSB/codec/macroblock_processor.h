#pragma once
// Hands every macroblock of a chip picture from the reader to the writer and,
// when the picture is decoded, reconstructs it (dequantisation, inverse DCT,
// motion-compensated prediction), post-filters it inside a region and writes
// it into the caller's image in the chosen pixel format.
#include <cstdint>
#include <memory>

#include "codec/bitstream_reader.h"
#include "codec/bitstream_writer.h"
#include "codec/dequant_tables.h"
#include "codec/picture_store.h"

namespace dvr::usb {

// Stream flags that reach the processor.
inline constexpr std::uint32_t kFlagNoPictureHeader = 4;

class CMacroblockProcessor {
 public:
  // map: optional region map (a byte per macroblock, rows `mapStride`
  // apart); a macroblock is inside when its byte equals mapValue. Without a
  // map every macroblock is inside.
  CMacroblockProcessor(CBitstreamReader* reader, CBitstreamWriter* writer, FormatBlock* format,
                       PictureRecord* picture, CoefficientRecord* coefficients, int pixelFormat,
                       std::uint8_t mapValue, const std::uint8_t* map, int mapStride);
  bool Valid() const { return store_.Valid(); }

  // Post-filter levels and the region they apply to, in macroblocks.
  void SetRegion(int levelA, int levelB, int x0, int x1, int y0, int y1);
  // Starts a picture (the picture record's type must be set). `image` gets
  // the decoded picture, lines `pitch` bytes apart; none when null.
  void BeginPicture(bool decode, bool write, std::uint32_t flags, std::uint8_t* image, long pitch);
  // One macroblock; `readerResult` receives the reader's result. False when
  // the reader found the macroblock damaged: nothing of it was written or
  // decoded, and the picture must be abandoned (AbandonPicture).
  bool ProcessMacroblock(std::uint32_t* readerResult, MacroblockIndexEntry* entry);
  // Takes back a damaged anchor picture: the previous anchor is the
  // reference again, and the image shows it.
  void AbandonPicture();

  // The last decoded anchor as a bottom-up BGR picture (4 bytes a pixel with
  // selector 0, else 3). 2 without a destination, else 0.
  std::uint32_t ConvertToRgb(std::uint8_t* destination, int selector) const;
  const Picture420& NewestAnchor() const { return store_.NewestAnchor(); }

 private:
  void Reconstruct(const MacroblockRecord& mb);
  // Predicts a non-intra macroblock into the target; false when it has no
  // residual either (the macroblock is complete).
  bool Predict(const MacroblockRecord& mb);
  void DecodeBlock(const MacroblockRecord& mb, int block, std::uint8_t* dst, int stride);
  bool VectorsInside(const MacroblockRecord& mb, const int* vx, const int* vy) const;
  void CopyToFiltered(int column, int row);
  void FinishMacroblock(int column, int row, const WorkRecord& record);
  void Filter(int column, int row, int q);
  void Output(const Picture420& from, int column, int row);

  CBitstreamReader* reader_;
  CBitstreamWriter* writer_;
  FormatBlock* format_;
  PictureRecord* picture_;
  CoefficientRecord* coefficients_;
  int pixelFormat_;
  std::uint8_t mapValue_;
  const std::uint8_t* map_;
  int mapStride_;
  std::unique_ptr<CDequantTables> tables_;
  CPictureStore store_;

  int levelA_ = 0, levelB_ = 0, x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
  bool decode_ = false, write_ = false, anchor_ = false;
  std::uint32_t flags_ = 0;
  std::uint8_t* image_ = nullptr;
  long pitch_ = 0;
  int predictX_[6] = {}, predictY_[6] = {};
  alignas(32) std::int16_t coefficients64_[64];
  alignas(32) std::int16_t samples_[64];
};

}  // namespace dvr::usb
