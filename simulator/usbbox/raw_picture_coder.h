#pragma once
// The USB capture box's encoder chip as far as its pictures go: codes UYVY
// camera pictures into the chip's raw syntax, shaped for an output format
// code as the chip shapes them (MPEG-4 Visual by default). Forward DCT,
// H.263-style quantisation (quant_type 0) with one quantiser per picture
// (intra blocks of MPEG-1/MPEG-2 and JPEG with the MPEG intra matrix, JPEG
// by its scaled table), intra DC as DC / DC scaler, whole-sample vectors for
// H.261, I and P pictures only, macroblocks intra or
// forward-predicted with one vector inside the picture, level magnitudes up
// to 255 (the raw escape's limit; 127 shaped for H.261 and H.263): a
// macroblock whose residual would need more is coded intra. P pictures are predicted from the
// coder's own reconstruction, made by the transcoder's decoder, so the
// chip and the host agree on every reference picture.
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/bitstream_records.h"

namespace dvr::usb {
class CBitstreamWriter;
class CGo7007Stream;
}  // namespace dvr::usb

namespace dvr::sim {

struct RawCoderSettings {
  int width = 704;   // a multiple of 16
  int height = 480;  // a multiple of 16
  int formatCode = 4;  // output syntax the pictures are shaped for
  int gopLength = 15;  // pictures from one I picture to the next
  int quantiserI = 4;  // 1..31
  int quantiserP = 4;
  double frameRate = 30000.0 / 1001;
  int searchRange = 16;  // motion search, whole samples either way (at most 63)
};

class RawPictureCoder {
 public:
  explicit RawPictureCoder(const RawCoderSettings& settings);
  ~RawPictureCoder();
  RawPictureCoder(const RawPictureCoder&) = delete;
  RawPictureCoder& operator=(const RawPictureCoder&) = delete;

  bool Valid() const;
  const usb::FormatBlock& Format() const { return format_; }

  // The stream descriptor the host synchronises on: the raw second header
  // of the format block. Returns its length (0 when it does not fit).
  std::uint32_t WriteDescriptor(std::uint8_t* out, std::uint32_t capacity);
  // Codes one picture of width x height UYVY pixels (lines `stride` bytes
  // apart) into `out`; returns its length, 0 when it does not fit `capacity`
  // (the picture then does not count, and the next one is an I picture).
  std::uint32_t Code(const std::uint8_t* uyvy, int stride, std::uint8_t* out, std::uint32_t capacity);

  void SetQuantisers(int quantiserI, int quantiserP);
  void SetGopLength(int pictures) { settings_.gopLength = pictures < 1 ? 1 : pictures; }
  void ForceKeyFrame() { forceKey_ = true; }
  // The number the next picture carries (numbers then go on from it).
  void SetNextNumber(std::uint32_t number) { number_ = number; }
  // The last picture coded.
  int LastType() const { return lastType_; }
  std::uint32_t LastNumber() const { return number_ - 1; }

 private:
  struct Planes {
    std::vector<std::uint8_t> y, cb, cr;
  };
  void LoadSource(const std::uint8_t* uyvy, int stride);
  void CodeIntra(int column, int row, int q, usb::MacroblockRecord* mb);
  bool CodeInter(int column, int row, int q, usb::MacroblockRecord* mb);
  // Quantises one block of samples (intra) or residuals (inter) into the
  // coefficient record; returns whether it has a coefficient. *clipped (when
  // given) is set when a level went past what the syntax carries.
  bool QuantiseBlock(const float* block, int b, bool intra, int q, std::int32_t* dc, bool* clipped);
  int Search(int column, int row, int* vx, int* vy);
  bool Reconstruct(const std::uint8_t* picture, std::uint32_t length);

  RawCoderSettings settings_;
  int widthMb_, heightMb_;
  usb::FormatBlock format_{};
  usb::PictureRecord picture_{};
  usb::CoefficientRecord coefficients_{};
  usb::CBitstreamWriter* writer_ = nullptr;
  usb::CGo7007Stream* decoder_ = nullptr;
  Planes source_;
  std::vector<std::int16_t> vectors_;  // last vector per macroblock (x, y)
  std::uint32_t number_ = 1;
  int sinceKey_ = 0;
  bool forceKey_ = true;
  bool haveReference_ = false;
  int lastType_ = usb::kPictureI;
  int quantiserI_, quantiserP_;
};

}  // namespace dvr::sim
