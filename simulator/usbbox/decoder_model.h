#pragma once
// The box's video decoder on the encoder chip's general-purpose pins: an I2C
// slave fed pin state by pin state (pin 0 data, pin 1 clock), checking start,
// stop and acknowledge, with the decoder's registers behind address 0x88.
// Pin 3 low holds it in reset (registers back to their defaults, the bus
// ignored); pin 2 low disables its video output. Its colour registers
// (0x10 brightness, 0x11 contrast, 0x12 sharpness, 0x13/0x14 saturation U/V,
// 0x15 hue) change the pictures it gives; register 0x01 bit 7 reports loss.
// Other addresses find no slave. Not thread-safe: the box serialises it.
#include <array>
#include <cstdint>
#include <vector>

namespace dvr::sim {

inline constexpr std::uint8_t kDecoderAddress = 0x88;
inline constexpr std::uint8_t kDecoderId = 0xC8;  // identification register 0x00

class DecoderModel {
 public:
  DecoderModel() { ResetRegisters(); }

  // Plays one pin-state byte (bit n: pin n's value bit 0, bit n + 4: its bit
  // 1). Returns the data line's level after it; `sample` tells whether the
  // byte asked for the data line to be sampled (pin 0 value 3).
  int Step(std::uint8_t pins, bool* sample);
  // A failing slave: it stops acknowledging (the scenario's "usb_nak").
  void SetNak(bool nak) { nak_ = nak; }
  void SetSignal(bool present);

  std::uint8_t Register(std::uint8_t r) const { return regs_[r]; }
  void SetRegister(std::uint8_t r, std::uint8_t v) { regs_[r] = v; }
  bool InReset() const { return reset_; }
  bool Enabled() const { return enabled_; }
  int Resets() const { return resets_; }
  // Whether the last transfer to it ended with a stop after every byte was
  // acknowledged; counts of bytes written and of stops seen.
  int Stops() const { return stops_; }
  int BytesWritten() const { return written_; }

  // Applies brightness, contrast, saturation and hue to a UYVY picture.
  void ApplyColour(std::uint8_t* uyvy, int width, int height) const;

 private:
  enum class Phase { kIdle, kReceive, kAckOut, kSend, kAckIn };
  void ResetRegisters();
  void ByteReceived();
  void Load();

  std::array<std::uint8_t, 256> regs_{};
  bool reset_ = false, enabled_ = true, nak_ = false, signal_ = true;
  int resets_ = 0, stops_ = 0, written_ = 0;
  int sda_ = 1, scl_ = 1;  // line levels after the last step
  bool pull_ = false;      // the slave holds the data line low
  Phase phase_ = Phase::kIdle;
  int bits_ = 0;
  std::uint8_t shift_ = 0;
  bool addressPhase_ = false, reading_ = false, haveRegister_ = false, masterAck_ = false;
  std::uint8_t pointer_ = 0;
};

}  // namespace dvr::sim
