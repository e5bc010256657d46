#pragma once
// I2C over two of the encoder chip's general-purpose pins: every transfer
// becomes pin states (pin 0 data, pin 1 clock; pins 2 and 3 plain outputs),
// packed two a word into 64-byte GPIO records that the chip plays out and
// whose sampled data-line bits come back in the answer. Records can be
// batched into one decoder-table packet instead of sent one by one.
//
// One byte buffer, one record packet and one batch: transfers must not
// interleave; the device's transport lock keeps them apart.
#include <cstdint>
#include <vector>

#include "base/clock.h"
#include "device/go7007_port.h"

namespace dvr::usb {

inline constexpr int kGpioRecordWords = 32;
inline constexpr int kMostPinBytes = 60;
inline constexpr std::uint32_t kMostPacketRecords = 1024;  // 65536 payload bytes
inline constexpr std::uint32_t kMostTableEntries = 1000;

// One entry of the decoder table file: register and value, each with its
// length in bytes, sent lowest byte first.
struct DecoderTableEntry {
  std::uint32_t reg, regLength, value, valueLength;
};
static_assert(sizeof(DecoderTableEntry) == 16);

class CGpioI2c {
 public:
  explicit CGpioI2c(CGo7007Port& port) : port_(port) {}

  // Pin-state sequences appended at `out`; each returns the bytes added.
  int StartBits(std::uint8_t* out);
  int StopBits(std::uint8_t* out);
  int WriteBits(std::uint8_t* out, std::uint8_t byte, bool sampleAck);
  int ReadBits(std::uint8_t* out, bool ack);
  // Fills a GPIO record with `count` pin-state bytes (at most 60); returns its
  // word count (2 when count is 0).
  static int PackGpioRecord(std::uint16_t record[kGpioRecordWords], const std::uint8_t* bytes, int count, int mode);
  // The pin-state byte of four pin values (255 keeps a pin); 3 (release and
  // sample) is remembered as 2.
  std::uint8_t GpioByte(int p0, int p1, int p2, int p3);
  // Mode 1: packet type 3 (no answer). Modes 0 and 2: type 11, whose answer
  // must be 2 bytes unless `check` is negative; in mode 0 with check 0 its
  // first byte must be 0 as well. Batched when batching is on (modes 1, 2).
  std::uint32_t SendGpioRecord(const std::uint16_t record[kGpioRecordWords], int sendMode, int check);
  // Writes register bytes then value bytes to the device at `address`.
  std::uint32_t I2cWrite(std::uint8_t address, const std::uint8_t* reg, int regLength, const std::uint8_t* value,
                         int valueLength, int sendMode);
  // Reads `valueLength` bytes from register `reg`; `value` is left as it was
  // when a transfer fails. A slave that does not answer reads as 0xFF (the
  // released data line). Stop flag 2 ends the register phase with a stop.
  std::uint32_t I2cRead(std::uint8_t address, const std::uint8_t* reg, int regLength, std::uint8_t* value,
                        int valueLength, int sendMode, int stopFlag);
  // Drives one plain pin (2 or 3) high or low: a mode-1 record.
  std::uint32_t SetPin(int pin, int level);
  // Sends a decoder table as one type-12 packet: 0, 3111, 3124 or a
  // transport error.
  std::uint32_t WriteDecoderTable(std::uint8_t address, const DecoderTableEntry* entries, std::uint32_t count);

  // Answer bytes of the last type-11 record.
  const std::uint8_t* answer() const { return answer_; }

 private:
  std::uint32_t SendBytes(const std::uint8_t* bytes, int count, int packMode, int sendMode, int check);

  CGo7007Port& port_;
  std::uint8_t pins_[4] = {2, 2, 2, 2};
  std::uint8_t packet_[kPacketHeaderBytes + 64] = {};
  std::uint8_t answer_[64] = {};
  std::uint32_t answerLength_ = 0;
  bool batching_ = false;
  std::vector<std::uint8_t> batch_;  // records of the batch, 64 bytes each
};

}  // namespace dvr::usb
