// Moving a decoder to another camera: multiplexer, reset, width and colours.
#include "driver.h"

namespace velmar2d {
namespace {
// Moves a decoder's input to another camera and brings its registers in line with that camera's
// record. SwitchDecoderInput does the whole change between DecoderSelect and DecoderDeselect,
// while ApplyCameraSettings writes only the values. In both, a failed step does not stop the ones
// after it; failures are added to counters in the shared block and the result is 0. The shadows
// stand in for reading the multiplexer back, so MuxInit has to run before SetMuxInput is used.
constexpr uint8_t kUnknown = 30;
// Indexed like the bytes at kDecoderValues and kChangeFlags, so the order matters: entry 3 goes to
// register 0x15 and entry 4 to 0x13.
constexpr uint32_t kValueRegisters[6] = {0x10, 0x11, 0x12, 0x15, 0x13, 0x14};
}  // namespace

uint8_t Driver::ResetValue(uint32_t d) const {
  return block_.u8(SharedBlock::Decoder(d) + off::dec::kKind) == '3' ? 0xD3 : 0x93;
}

void Driver::MuxInit() {
  // 30 lies outside the camera range 0-15, so the next SetMuxInput for a decoder cannot match its
  // shadow and has to write.
  mux_shadow_.fill(kUnknown);
  extended_mux_ = false;
  if (BoardType() == 2) {
    const uint32_t v = DebiRead(0xF4);
    extended_mux_ = v != 0xFFFFFFFF && (v & 0xFF) == 0x10;
    if (extended_mux_) {
      // The register and its shadow are zeroed together because SetMuxInput later changes one
      // decoder's bit starting from the shadow alone.
      e2_shadow_ = 0;
      DebiWrite(0xE2, 0);
    }
  }
}

uint32_t Driver::SetMuxInput(uint32_t d, uint32_t camera) {
  if (d >= kDecoders) return 0;
  if (mux_shadow_[d] == camera) return 1;
  const uint32_t type = BoardType();
  uint32_t ok;
  // The shadow records a camera only once the hardware took it; after a
  // failed write it is unknown, so the next switch writes again.
  mux_shadow_[d] = static_cast<uint8_t>(camera);
  // Here d does not enter the register value: the camera replaces the low four bits and bits 4-7
  // of the shadow stay. Shadow 0x35 and camera 9 give 0x39.
  if (type == 1) {
    const uint16_t old_f0 = f0_shadow_;
    f0_shadow_ = static_cast<uint16_t>((f0_shadow_ & 0xF0) | (camera & 0x0F));
    ok = DebiWrite(0xF0, f0_shadow_);
    if (!ok) f0_shadow_ = old_f0;
  } else if (type == 2 && !extended_mux_) {
    // This write goes to whichever decoder is selected, so the caller must have called
    // DecoderSelect first.
    ok = DecoderWriteReg(0x02, camera >= 8 ? 0x44 : 0x40);
  } else {
    ok = 1;
    if (type == 2) {
      const uint16_t old_e2 = e2_shadow_;
      if (camera >= 8) {
        e2_shadow_ |= static_cast<uint16_t>(1u << d);
      } else {
        e2_shadow_ &= static_cast<uint16_t>(~(1u << d));
      }
      ok = DebiWrite(0xE2, e2_shadow_);
      if (!ok) e2_shadow_ = old_e2;
    }
    if (ok) {
      uint32_t value = 0;
      if (type == 4) {
        // The register is shared, so the other decoder's field is rebuilt from its shadow. Camera
        // 6 on decoder 0 and camera 9 on decoder 1 give 4 << 4 | 3 = 0x43.
        value = ((mux_shadow_[1] & 0xFu) >> 1) << 4 | ((mux_shadow_[0] & 0xFu) >> 1);
      } else {
        // Two bits per decoder: cameras 4, 9, 2 and 15 on decoders 0 to 3 give 1 + 8 + 0 + 192 =
        // 0xC9. A shadow still at kUnknown puts 3 in its field.
        for (uint32_t k = 0; k < 4; ++k) value += ((mux_shadow_[k] & 0xFu) >> 2) << (2 * k);
      }
      ok = DebiWrite(0xF0, value);
    }
  }
  if (!ok) mux_shadow_[d] = kUnknown;
  return ok ? 1 : 0;
}

// The distance between the cameras one decoder can reach. It matches the low bits SetMuxInput
// drops: step 4 goes with the shift by 2, step 2 with the shift by 1.
uint32_t Driver::CameraStep() const {
  switch (BoardType()) {
    case 1:
      return 1;
    case 2:
      return 8;
    case 4:
      return 2;
    default:
      return 4;
  }
}

// With d = 1 and a step of 4 this looks at cameras 1, 5, 9 and 13. It tests only kLost, so cameras
// that are not enabled count too.
uint32_t Driver::CountLiveCameras(uint32_t d) {
  uint32_t live = 0;
  for (uint32_t c = d; c < 16; c += CameraStep()) {
    if (block_.u8(SharedBlock::Camera(c) + off::cam::kLost) == 0) ++live;
  }
  return live;
}

// The previous camera serves only for comparison: a width or value equal in both records is not
// written again, unless the next camera's change flag asks for it.
uint32_t Driver::SwitchDecoderInput(uint32_t d, uint32_t previous, uint32_t next) {
  const uint32_t sel = DecoderSelect(d);
  const uint32_t mux = SetMuxInput(d, next);
  const uint32_t reset = DecoderWriteReg(0x06, ResetValue(d));
  if (BoardType() == 2 && block_.u8(SharedBlock::Decoder(d) + off::dec::kKind) == '1') {
    DecoderWriteReg(0x31, 0x40);
    DecoderWriteReg(0x31, 0x00);
  }
  const uint32_t p = SharedBlock::Camera(previous), n = SharedBlock::Camera(next);
  const bool width_flag = block_.u16(p + off::cam::kWidth) != block_.u16(n + off::cam::kWidth);
  bool write[6];
  for (int i = 0; i < 6; ++i) {
    write[i] = block_.u8(p + off::cam::kDecoderValues + i) != block_.u8(n + off::cam::kDecoderValues + i) ||
               block_.u8(n + off::cam::kChangeFlags + i) != 0;
  }
  const uint32_t values = ADC_WidthColorCtrl(next, width_flag, write);
  const uint32_t desel = DecoderDeselect(d);
  for (int i = 0; i < 6; ++i) block_.set_u8(n + off::cam::kChangeFlags + i, 0);
  // A failure of the values is left out here because ADC_WidthColorCtrl has already counted and
  // printed it.
  const uint32_t debi_failed = (sel ? 0 : 1) + (mux ? 0 : 1) + (desel ? 0 : 1);
  if (reset && values && debi_failed == 0) return 1;
  if (debi_failed) {
    block_.add_u32(off::kDebiFailures, debi_failed);
    Print("\n OH MY GOD ! HW ACCESS FAIL : Enable / Disable Decoder() DEBI \n");
  }
  if (!reset) {
    block_.add_u32(off::kI2cFailures, 1);
    Print("\n OH MY GOD ! HW ACCESS FAIL : AD SW RESET \n");
  }
  return 0;
}

// Leaves the multiplexer and the reset register alone, which makes it the short way when the
// decoder already shows this camera.
uint32_t Driver::ApplyCameraSettings(uint32_t d, uint32_t camera, bool width_flag) {
  const uint32_t c = SharedBlock::Camera(camera);
  bool write[6];
  for (int i = 0; i < 6; ++i) write[i] = block_.u8(c + off::cam::kChangeFlags + i) != 0;
  const uint32_t sel = DecoderSelect(d);
  const uint32_t values = ADC_WidthColorCtrl(camera, width_flag, write);
  const uint32_t desel = DecoderDeselect(d);
  for (int i = 0; i < 6; ++i) block_.set_u8(c + off::cam::kChangeFlags + i, 0);
  if (sel && desel && values) return 1;
  if (!sel || !desel) {
    block_.add_u32(off::kDebiFailures, (sel ? 0 : 1) + (desel ? 0 : 1));
    Print("\n OH MY GOD ! HW ACCESS FAIL : Enable / Disable Decoder() DEBI \n");
  }
  return 0;
}

uint32_t Driver::ADC_WidthColorCtrl(uint32_t camera, bool width_flag, const bool write[6]) {
  const uint32_t c = SharedBlock::Camera(camera);
  uint32_t failures = 0;
  if (width_flag) {
    const uint16_t w = block_.u16(c + off::cam::kWidth);
    // A width that is not listed keeps -1, so register 0x0E is left as it was and no failure is
    // counted.
    int value = -1;
    if (w == 160 || w == 176) value = 0x24;
    if (w == 320 || w == 352) value = 0x12;
    if (w == 640 || w == 704) value = 0x11;
    if (value >= 0 && !DecoderWriteReg(0x0E, static_cast<uint32_t>(value))) ++failures;
  }
  for (int i = 0; i < 6; ++i) {
    if (write[i] && !DecoderWriteReg(kValueRegisters[i], block_.u8(c + off::cam::kDecoderValues + i))) {
      ++failures;
    }
  }
  if (failures == 0) return 1;
  block_.add_u32(off::kI2cFailures, failures);
  Print("\r\n OH MY GOD ! HW ACCESS FAIL : ADC_WidthColorCtrl() \n");
  return 0;
}

void Driver::TW99_SW_RESET(uint32_t d) {
  if (!DecoderSelect(d)) block_.add_u32(off::kDebiFailures, 1);
  const uint32_t ok = DecoderWriteReg(0x06, ResetValue(d));
  if (!DecoderDeselect(d)) block_.add_u32(off::kDebiFailures, 1);
  if (!ok) {
    block_.add_u32(off::kI2cFailures, 1);
    Print("\n OH MY GOD ! HW ACCESS FAIL : TW99_SW_RESET(%X) \n", d);
  }
}

void Driver::ResetDecoderAndCamera(uint32_t d, uint32_t camera) {
  TW99_SW_RESET(d);
  const uint32_t c = SharedBlock::Camera(camera & 15);
  // Raising all six flags makes ApplyCameraSettings write every value after the reset, changed or
  // not.
  for (int i = 0; i < 6; ++i) block_.set_u8(c + off::cam::kChangeFlags + i, 1);
  ApplyCameraSettings(d, camera & 15, true);
}

}  // namespace velmar2d
