/*
 * Fills the encoder parameter block with starting values, field by byte offset, and derives the
 * input frame rate from three of its fields. The block starts zeroed, so a field not set here
 * reads as 0.
 */
#include "codec/encoder_config.h"

namespace dvr::usb {

EncoderConfig DefaultEncoderConfig() {
  EncoderConfig c{};
  c.SetU8(320, 6);
  c.SetU8(321, 1);
  c.SetU32(cfg::kChipClock, 96000000);
  c.SetU8(cfg::kFrameSelector, 2);
  c.SetF64(336, 15.0);
  c.SetU32(cfg::kInputClock, 27000000);
  c.SetU8(cfg::kFrameFlag, 1);
  c.SetU32(cfg::kSourceWidth, 720);
  c.SetU32(cfg::kSourceHeight, 576);
  c.SetU32(cfg::kLineLength, 1716);
  c.SetU32(cfg::kLineCount, 525);
  c.SetU8(cfg::kStructure, 1);
  c.SetU8(cfg::kGopStructure, 2);
  c.SetU8(cfg::kFormatCode, 4);
  c.SetU32(cfg::kWidth, 352);
  c.SetU32(cfg::kHeight, 240);
  c.SetU8(cfg::kDecimation, 3);
  const std::uint8_t nibbles[6] = {4, 8, 4, 4, 8, 4};
  // The loop runs through both nibble fields: three bytes from 712 and three from 715.
  for (int i = 0; i < 6; ++i) c.SetU8(cfg::kNibblesA + i, nibbles[i]);
  c.SetU8(cfg::kMacroblockShare, 0x78);
  c.SetU8(cfg::kModeByte, 0x40);
  c.SetU8(cfg::kMpeg4Flag, 1);
  c.SetU32(cfg::kBitRate, 1200000);
  c.SetF64(cfg::kTargetRate, 29.0);
  c.SetU32(cfg::kGopLength, 15);
  c.SetU32(cfg::kWindowSeconds, 30);
  c.SetF64(cfg::kExponent, 1.0);
  return c;
}

double InputFrameRate(const EncoderConfig& c) {
  const std::uint32_t a = c.U32(cfg::kLineLength), b = c.U32(cfg::kLineCount);
  // The defaults give 27000000 / 1716 / 525, about 29.97; a zero divisor returns 0 earlier.
  if (a == 0 || b == 0) return 0;
  return static_cast<double>(c.U32(cfg::kInputClock)) / a / b;
}

}  // namespace dvr::usb
