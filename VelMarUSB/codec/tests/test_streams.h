#pragma once
// Camera pictures coded by the simulated chip, and the box's transcoding
// path set up as the device sets it, for the transcoder's tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/go7007_stream.h"

namespace dvr::usb::test {

using Bytes = std::vector<std::uint8_t>;

// The simulated camera's picture `frame` (UYVY, width x height).
Bytes CameraPicture(int width, int height, int frame);

struct CodedPictures {
  Bytes descriptor;             // the raw second header the stream synchronises on
  std::vector<Bytes> pictures;  // one raw chip picture each
  std::vector<Bytes> sources;   // the camera pictures they were coded from
  std::vector<int> types;       // picture types
};
// Codes `count` camera pictures (frames 0..count-1) as the chip would.
CodedPictures CodeCameraPictures(int width, int height, int count, int formatCode = kFormatMpeg4,
                                 int gopLength = 15, int quantiser = 4);

// A stream as the device drives it: reader code + 64, writer code, flags 3
// (bare pictures), decode level 2, write level 3, pixel format 2 (UYVY).
struct BoxPath {
  CGo7007Stream* stream = nullptr;
  BoxPath(const Bytes& descriptor, int writerCode, std::uint32_t flags = 3, int pixelFormat = kPixelUyvy);
  ~BoxPath() { CGo7007Stream::DestroyStream(stream); }
  BoxPath(const BoxPath&) = delete;
  BoxPath& operator=(const BoxPath&) = delete;
  // Transcodes one picture into `out` and decodes it into `image` (may be
  // empty); returns the stream's result and the size written.
  std::int32_t Transcode(const Bytes& picture, Bytes* out, Bytes* image, std::uint32_t capacity = 307200);
  std::uint32_t lastSizes[8] = {};

 private:
  Bytes output_;
};

// Our reader of `code` on a stream: synchronised on `start` (its sequence
// header first), then each picture decoded to UYVY, up to `decodeLevel`
// (2: I and P pictures, 3: B pictures too).
struct ReadBack {
  CGo7007Stream* stream = nullptr;
  ReadBack(int code, const Bytes& start, int decodeLevel = 2);
  ~ReadBack() { CGo7007Stream::DestroyStream(stream); }
  ReadBack(const ReadBack&) = delete;
  ReadBack& operator=(const ReadBack&) = delete;
  // The decoded picture; empty when refused.
  Bytes Decode(const Bytes& picture, std::int32_t* result = nullptr);
};

// `header` followed by every picture.
Bytes Joined(const Bytes& header, const std::vector<Bytes>& pictures);

// Raw chip pictures made by hand, macroblock by macroblock.
class RawBuilder {
 public:
  RawBuilder(int widthMb, int heightMb, int formatCode = kFormatMpeg4);
  ~RawBuilder();
  RawBuilder(const RawBuilder&) = delete;
  RawBuilder& operator=(const RawBuilder&) = delete;
  FormatBlock& Format() { return format_; }
  Bytes Descriptor();
  void Begin(int type, double number);
  // An intra macroblock with DC levels `dc` and no coefficients.
  void Intra(int quantiser, const int dc[6]);
  // A forward-predicted macroblock without coefficients.
  void Predicted(int quantiser, int vx, int vy);
  // Any macroblock with the coefficients already in Coefficients().
  void Add(const MacroblockRecord& mb);
  CoefficientRecord& Coefficients() { return coefficients_; }
  Bytes Finish();

 private:
  FormatBlock format_;
  PictureRecord picture_{};
  CoefficientRecord coefficients_{};
  CBitstreamWriter* writer_ = nullptr;
  Bytes out_;
};

// Luma of a UYVY picture.
Bytes UyvyLuma(const Bytes& uyvy);
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);
inline double Psnr(const Bytes& a, const Bytes& b) { return Psnr(a.data(), b.data(), std::min(a.size(), b.size())); }

// A scratch directory removed with the object.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir();
  ~ScratchDir();
  std::string File(const std::string& name) const { return (path / name).string(); }
};
void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

}  // namespace dvr::usb::test
