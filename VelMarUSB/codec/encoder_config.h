#pragma once
// The encoder parameter block handed to the chip in three blocks (A: bytes
// 0-375, B: 376-855, C: 856-1223), and the seven capture parameters. Fields
// are read and written by their byte offsets, little-endian, as the chip
// and the rate control take them.
#include <cstdint>
#include <cstring>

namespace dvr::usb {

inline constexpr std::size_t kEncoderConfigBytes = 1224;
inline constexpr std::size_t kBlockA = 0, kBlockASize = 376;
inline constexpr std::size_t kBlockB = 376, kBlockBSize = 480;
inline constexpr std::size_t kBlockC = 856, kBlockCSize = 368;

// Offsets of the fields the library uses.
namespace cfg {
inline constexpr std::size_t kChipClock = 324, kFrameSelector = 328, kInputClock = 344, kFrameFlag = 348,
                             kFrameValueA = 349, kFrameValueB = 350, kSourceWidth = 352, kSourceHeight = 356,
                             kLineLength = 360, kLineCount = 364, kStructure = 368, kGopStructure = 696,
                             kFormatCode = 697, kWidth = 700, kHeight = 704, kHalfSource = 708,
                             kDecimation = 709, kCountA = 710, kCountB = 711, kNibblesA = 712, kNibblesB = 715,
                             kQuantShift = 718, kMacroblockShare = 719, kCustomMatrices = 720,
                             kIntraMatrix = 721, kInterMatrix = 785, kModeByte = 849, kMpeg4Flag = 850,
                             kFlag851 = 851, kBitRate = 1176, kTargetRate = 1184, kGopLength = 1192,
                             kFixedQI = 1196, kFixedQP = 1197, kFixedQB = 1198, kWindowSeconds = 1200,
                             kExponent = 1208, kRateMode = 1216;
}  // namespace cfg

struct EncoderConfig {
  std::uint8_t bytes[kEncoderConfigBytes];

  std::uint8_t U8(std::size_t at) const { return bytes[at]; }
  std::int8_t S8(std::size_t at) const { return static_cast<std::int8_t>(bytes[at]); }
  std::uint32_t U32(std::size_t at) const {
    std::uint32_t v;
    std::memcpy(&v, bytes + at, 4);
    return v;
  }
  double F64(std::size_t at) const {
    double v;
    std::memcpy(&v, bytes + at, 8);
    return v;
  }
  void SetU8(std::size_t at, std::uint8_t v) { bytes[at] = v; }
  void SetU32(std::size_t at, std::uint32_t v) { std::memcpy(bytes + at, &v, 4); }
  void SetF64(std::size_t at, double v) { std::memcpy(bytes + at, &v, 8); }
};
static_assert(sizeof(EncoderConfig) == kEncoderConfigBytes);

// The block as the library starts with it: zeroed, then its defaults.
EncoderConfig DefaultEncoderConfig();
// The GOP structure the chip is run with: byte 696, except that motion JPEG
// (format code 8) has intra pictures only (structure 1); the stored byte is
// left as it is.
inline int EffectiveGopStructure(const EncoderConfig& c) {
  return c.U8(cfg::kFormatCode) == 8 ? 1 : c.U8(cfg::kGopStructure);
}
// Input frames a second: value 344 / value 360 / value 364 (0 when a divisor is 0).
double InputFrameRate(const EncoderConfig& c);

// The seven values of the capture table: width, height, GOP length, frames a
// second, pixel format, input select, video standard (0 NTSC).
struct CaptureParameters {
  std::uint32_t width = 352, height = 240, gopLength = 15, framesPerSecond = 0, pixelFormat = 2, inputSelect = 1,
                standard = 0;
};
static_assert(sizeof(CaptureParameters) == 28);

}  // namespace dvr::usb
