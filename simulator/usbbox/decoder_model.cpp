/*
 * Plays an I2C slave from successive pin states and applies its colour registers to pictures. Step
 * compares the line levels with those of the previous call to find starts, stops and clock edges;
 * bits are taken on the rising clock, and the slave changes its own output on the falling one.
 * ByteReceived handles a completed byte from the master, Load begins one to it. The order of calls
 * matters, because each Step depends on the levels the last one left.
 */
#include "decoder_model.h"

#include <algorithm>
#include <cmath>

namespace dvr::sim {
namespace {

// Joins a pin's two separate bits: for pin 0, a byte of 0x11 gives 1 + 2 = 3.
int PinValue(std::uint8_t pins, int n) { return ((pins >> n) & 1) | (((pins >> (n + 4)) & 1) << 1); }

}  // namespace

void DecoderModel::ResetRegisters() {
  regs_.fill(0);
  regs_[0x00] = kDecoderId;
  // The signal state outlives a reset, so the loss bit is rebuilt from it.
  regs_[0x01] = signal_ ? 0x00 : 0x80;
  regs_[0x02] = 0x44;
  regs_[0x11] = 0x64;  // contrast 100 %
  regs_[0x12] = 0x11;
  regs_[0x13] = 0x80;  // saturation 100 %
  regs_[0x14] = 0x80;
  phase_ = Phase::kIdle;
  pull_ = false;
}

void DecoderModel::SetSignal(bool present) {
  signal_ = present;
  regs_[0x01] = static_cast<std::uint8_t>(present ? regs_[0x01] & 0x7F : regs_[0x01] | 0x80);
}

int DecoderModel::Step(std::uint8_t pins, bool* sample) {
  const int vSda = PinValue(pins, 0), vScl = PinValue(pins, 1), v2 = PinValue(pins, 2), v3 = PinValue(pins, 3);
  enabled_ = v2 != 0;
  const bool resetNow = v3 == 0;
  // Counts only the change into reset, while the registers are cleared again on each step that
  // holds the pin low.
  if (resetNow && !reset_) ++resets_;
  if (resetNow) ResetRegisters();
  reset_ = resetNow;
  const int scl = vScl == 0 ? 0 : 1;
  // Either side can pull the data line low; it is high only when both let go.
  int sda = (vSda == 0 || pull_) ? 0 : 1;
  if (!reset_) {
    // Also catches a repeated start without a stop before it, as used to turn from writing the
    // register number to reading.
    if (scl_ == 1 && scl == 1 && sda_ == 1 && sda == 0) {  // start
      phase_ = Phase::kReceive;
      bits_ = 0;
      shift_ = 0;
      addressPhase_ = true;
    } else if (scl_ == 1 && scl == 1 && sda_ == 0 && sda == 1) {  // stop
      ++stops_;
      phase_ = Phase::kIdle;
      pull_ = false;
    } else if (scl_ == 0 && scl == 1) {  // rising clock: data is valid
      if (phase_ == Phase::kReceive) {
        shift_ = static_cast<std::uint8_t>(shift_ << 1 | sda);
        ++bits_;
      } else if (phase_ == Phase::kAckIn) {
        masterAck_ = sda == 0;
      }
    } else if (scl_ == 1 && scl == 0) {  // falling clock: the slave moves
      switch (phase_) {
        case Phase::kReceive:
          // Done on the falling clock so that the acknowledge is on the line before the ninth
          // clock rises.
          if (bits_ == 8) ByteReceived();
          break;
        case Phase::kAckOut:
          pull_ = false;
          if (reading_) {
            Load();
          } else {
            phase_ = Phase::kReceive;
            bits_ = 0;
          }
          break;
        case Phase::kSend:
          // Load has already put out bit 7. The first fall makes bits_ 7 and shows bit 6; the
          // eighth makes it 0 and frees the line for the master's acknowledge.
          if (--bits_ > 0) {
            pull_ = ((shift_ >> (bits_ - 1)) & 1) == 0;
          } else {
            pull_ = false;
            phase_ = Phase::kAckIn;
          }
          break;
        case Phase::kAckIn:
          if (masterAck_) Load();
          else phase_ = Phase::kIdle;
          break;
        case Phase::kIdle: break;
      }
    }
  } else {
    pull_ = false;
  }
  // Worked out again because pull_ may have changed above. Keeping the new level stops the next
  // step from taking the slave's own change for a start or stop.
  sda = (vSda == 0 || pull_) ? 0 : 1;
  sda_ = sda;
  scl_ = scl;
  *sample = vSda == 3;
  return sda;
}

void DecoderModel::ByteReceived() {
  const std::uint8_t b = shift_;
  if (addressPhase_) {
    addressPhase_ = false;
    // Returning without pull_ leaves the line high, which the master reads as no acknowledge.
    if ((b & 0xFE) != kDecoderAddress || nak_) {
      phase_ = Phase::kIdle;
      return;
    }
    reading_ = (b & 1) != 0;
    // A write forgets the register, so its next byte sets pointer_. A read goes on from pointer_:
    // after 0x88, 0x11 and a repeated start, 0x89 returns register 0x11.
    haveRegister_ = reading_ ? haveRegister_ : false;
  } else if (!haveRegister_) {
    pointer_ = b;
    haveRegister_ = true;
  } else {
    if (nak_) {
      phase_ = Phase::kIdle;
      return;
    }
    // Register 0x01 is status: the loss bit stays the decoder's own.
    if (pointer_ == 0x01) regs_[0x01] = static_cast<std::uint8_t>((b & 0x7F) | (signal_ ? 0 : 0x80));
    else if (pointer_ != 0x00) regs_[pointer_] = b;
    ++pointer_;
    ++written_;
  }
  pull_ = true;  // acknowledge
  phase_ = Phase::kAckOut;
}

// pointer_ is eight bits wide and wraps from 255 to 0, so a long read stays inside regs_.
void DecoderModel::Load() {
  shift_ = regs_[pointer_++];
  bits_ = 8;
  pull_ = ((shift_ >> 7) & 1) == 0;
  phase_ = Phase::kSend;
}

void DecoderModel::ApplyColour(std::uint8_t* uyvy, int width, int height) const {
  // Registers 0x10 and 0x15 are signed: 0xF0 means -16.
  const int brightness = static_cast<std::int8_t>(regs_[0x10]);
  const double contrast = regs_[0x11] / 100.0;
  const double satU = regs_[0x13] / 128.0, satV = regs_[0x14] / 128.0;
  const double hue = static_cast<std::int8_t>(regs_[0x15]) * (3.14159265358979 / 180.0);
  const bool neutral = brightness == 0 && regs_[0x11] == 0x64 && regs_[0x13] == 0x80 && regs_[0x14] == 0x80 &&
                       regs_[0x15] == 0;
  // Neutral settings leave the picture byte for byte as it was.
  if (neutral) return;
  std::uint8_t lumaMap[256];
  // Contrast turns about black level 16: at 50 %, luma 116 becomes 100 * 0.5 + 16 = 66. Brightness
  // is added afterwards.
  for (int y = 0; y < 256; ++y)
    lumaMap[y] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround((y - 16) * contrast + 16)) +
                                                          brightness, 0, 255));
  const double c = std::cos(hue), s = std::sin(hue);
  // Four bytes hold two pixels, in the order U, Y, V, Y.
  const std::size_t n = static_cast<std::size_t>(width) * height / 2;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* p = uyvy + 4 * i;
    const double u = p[0] - 128.0, v = p[2] - 128.0;
    // Hue rotates the colour pair about its zero point of 128 before saturation scales each part.
    const double u2 = (u * c - v * s) * satU, v2 = (v * c + u * s) * satV;
    p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(u2 + 128)), 0, 255));
    p[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(v2 + 128)), 0, 255));
    p[1] = lumaMap[p[1]];
    p[3] = lumaMap[p[3]];
  }
}

}  // namespace dvr::sim
