/*
 * Drives an I2C bus by hand through the chip's pins. Start, stop, write and read patterns are
 * built as pin bytes, packed into 64-byte records and sent one to a packet, or gathered into a
 * batch that goes out as a single packet for a decoder table. The level of each pin is kept
 * between calls, so patterns must be built in the order they are sent. The packet and answer
 * buffers are shared too: an answer has to be used before the next record goes out.
 */
#include "device/gpio_i2c.h"

#include <algorithm>
#include <cstring>

#include "device/go7007_status.h"

namespace dvr::usb {
namespace {

constexpr int kSda = 0, kScl = 1;

}  // namespace

// Each pin value is split over the byte: its low bit goes to bit n, its high bit to bit n + 4, and
// 255 repeats the kept value. With pins 2 and 3 at 0, data 3 and clock 2 give 0x31. A 3 is kept as
// 2, so a later 255 holds the line high without sampling it again.
std::uint8_t CGpioI2c::GpioByte(int p0, int p1, int p2, int p3) {
  const int values[4] = {p0, p1, p2, p3};
  std::uint8_t b = 0;
  for (int n = 0; n < 4; ++n) {
    const int v = values[n] == 255 ? pins_[n] : values[n] & 3;
    b = static_cast<std::uint8_t>(b | (v & 1) << n | ((v >> 1) & 1) << (n + 4));
    pins_[n] = static_cast<std::uint8_t>(v == 3 ? 2 : v);
  }
  return b;
}

// Data falls while the clock is high, which marks a start; the clock then goes low so that the
// next byte may change the data line. After a written byte this makes a repeated start, since the
// first step raises both lines again.
int CGpioI2c::StartBits(std::uint8_t* out) {
  out[0] = GpioByte(2, 2, 255, 255);
  out[1] = GpioByte(0, 2, 255, 255);
  out[2] = GpioByte(0, 0, 255, 255);
  return 3;
}

// Data is pulled low under a low clock first, so that its rise under a high clock marks the stop.
int CGpioI2c::StopBits(std::uint8_t* out) {
  out[0] = GpioByte(0, 0, 255, 255);
  out[1] = GpioByte(0, 2, 255, 255);
  out[2] = GpioByte(2, 2, 255, 255);
  return 3;
}

// Each bit takes three pin bytes: data set under a low clock, clock up, clock down. Data therefore
// never moves while the clock is high, which would read as a start or stop. Eight bits and the
// acknowledge slot make 27 pin bytes; in that slot the data line is released for the slave to pull
// low.
int CGpioI2c::WriteBits(std::uint8_t* out, std::uint8_t byte, bool sampleAck) {
  int n = 0;
  for (int bit = 7; bit >= 0; --bit) {
    const int v = (byte >> bit) & 1 ? 2 : 0;
    out[n++] = GpioByte(v, 0, 255, 255);
    out[n++] = GpioByte(v, 2, 255, 255);
    out[n++] = GpioByte(v, 0, 255, 255);
  }
  out[n++] = GpioByte(2, 0, 255, 255);
  out[n++] = GpioByte(sampleAck ? 3 : 2, 2, 255, 255);
  out[n++] = GpioByte(2, 0, 255, 255);
  return n;
}

// Data stays released and is sampled in the middle step of each bit, with the clock high. In the
// ninth slot the master answers: low asks for another byte, high ends the read.
int CGpioI2c::ReadBits(std::uint8_t* out, bool ack) {
  int n = 0;
  for (int bit = 0; bit < 8; ++bit) {
    out[n++] = GpioByte(2, 2, 255, 255);
    out[n++] = GpioByte(3, 2, 255, 255);
    out[n++] = GpioByte(2, 0, 255, 255);
  }
  const int v = ack ? 0 : 2;
  out[n++] = GpioByte(v, 0, 255, 255);
  out[n++] = GpioByte(v, 2, 255, 255);
  out[n++] = GpioByte(v, 0, 255, 255);
  return n;
}

int CGpioI2c::PackGpioRecord(std::uint16_t record[kGpioRecordWords], const std::uint8_t* bytes, int count,
                             int mode) {
  std::fill(record, record + kGpioRecordWords, 0);
  count = std::clamp(count, 0, kMostPinBytes);
  record[0] = 0x0401;
  // For 57 pin bytes this word is 0x139 in mode 0, 0xC79 in mode 1 and 0xCB9 in mode 2.
  record[1] = static_cast<std::uint16_t>(count + (mode == 0 ? 0x100 : (mode + 48) * 64));
  for (int i = 0; i < count; ++i)
    record[2 + i / 2] = static_cast<std::uint16_t>(record[2 + i / 2] | bytes[i] << (8 * (i & 1)));
  return count == 0 ? 2 : 2 + (count + 1) / 2;
}

std::uint32_t CGpioI2c::SendGpioRecord(const std::uint16_t record[kGpioRecordWords], int sendMode, int check) {
  std::uint8_t bytes[64];
  for (int i = 0; i < kGpioRecordWords; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(record[i]);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(record[i] >> 8);
  }
  // While a table is being gathered nothing reaches the port, so there is no answer and `check`
  // has no effect.
  if (batching_ && (sendMode == 1 || sendMode == 2)) {
    batch_.insert(batch_.end(), bytes, bytes + 64);
    return kGoOk;
  }
  const std::uint32_t type = sendMode == 1 ? 3 : 11;
  PutPacketHeader(packet_, type, 1);
  std::memcpy(packet_ + kPacketHeaderBytes, bytes, 64);
  if (type == 3) return port_.Write(packet_, sizeof packet_);
  // The control call takes the room from this field and leaves the answered count in it, so it is
  // set anew each time.
  answerLength_ = sizeof answer_;
  std::memset(answer_, 0, sizeof answer_);
  if (std::uint32_t r = port_.Control(packet_, sizeof packet_, answer_, &answerLength_); r != kGoOk) return r;
  // A negative `check` accepts an answer of any length; otherwise two bytes must come back, and
  // send mode 0 with check 0 also wants the first to be zero.
  if (check >= 0 && answerLength_ != 2) return kGoWrongAnswer;
  if (sendMode == 0 && check == 0 && answer_[0] != 0) return kGoWrongAnswer;
  return kGoOk;
}

std::uint32_t CGpioI2c::SendBytes(const std::uint8_t* bytes, int count, int packMode, int sendMode, int check) {
  std::uint16_t record[kGpioRecordWords];
  PackGpioRecord(record, bytes, count, packMode);
  return SendGpioRecord(record, sendMode, check);
}

std::uint32_t CGpioI2c::I2cWrite(std::uint8_t address, const std::uint8_t* reg, int regLength,
                                 const std::uint8_t* value, int valueLength, int sendMode) {
  std::vector<std::uint8_t> rest(reg + std::min(regLength, 1), reg + regLength);
  rest.insert(rest.end(), value, value + valueLength);
  const int before = sendMode == 2 ? 1 : sendMode;  // pack mode of the records before the last
  std::uint8_t buf[kMostPinBytes];
  int n = StartBits(buf);
  n += WriteBits(buf + n, address, true);
  if (regLength > 0) n += WriteBits(buf + n, reg[0], true);
  if (rest.empty()) {
    n += StopBits(buf + n);
    return SendBytes(buf, n, sendMode, sendMode, 0);
  }
  // A record holds at most two bytes plus a start or stop, 3 + 27 + 27 = 57 pin bytes. One
  // register byte and one value byte thus take two records, two of each take three.
  if (std::uint32_t r = SendBytes(buf, n, before, sendMode, 0); r != kGoOk) return r;
  for (std::size_t i = 0; i < rest.size(); i += 2) {
    const bool last = i + 2 >= rest.size();
    n = WriteBits(buf, rest[i], true);
    if (i + 1 < rest.size()) n += WriteBits(buf + n, rest[i + 1], true);
    if (last) n += StopBits(buf + n);
    if (std::uint32_t r = SendBytes(buf, n, last ? sendMode : before, sendMode, 0); r != kGoOk) return r;
  }
  return kGoOk;
}

std::uint32_t CGpioI2c::I2cRead(std::uint8_t address, const std::uint8_t* reg, int regLength, std::uint8_t* value,
                                int valueLength, int sendMode, int stopFlag) {
  const int packMode = sendMode == 2 ? 1 : sendMode;
  std::uint8_t buf[kMostPinBytes];
  // Register phase: address and register bytes, no answer checked.
  int n = StartBits(buf);
  n += WriteBits(buf + n, address, false);
  for (int i = 0; i < regLength; ++i) {
    if (n + 27 > kMostPinBytes) {
      if (std::uint32_t r = SendBytes(buf, n, packMode, sendMode, -1); r != kGoOk) return r;
      n = 0;
    }
    n += WriteBits(buf + n, reg[i], false);
  }
  // Without this stop the read phase opens with a repeated start.
  if (stopFlag == 2) n += StopBits(buf + n);
  if (std::uint32_t r = SendBytes(buf, n, packMode, sendMode, -1); r != kGoOk) return r;
  // Read phase: the address for reading in a record of its own, then the
  // value bytes. A slave that does not acknowledge leaves the data line
  // released: the bytes then read as the line does, all ones (0xFF), as a
  // read of the decoder's status register must when it has gone silent.
  n = StartBits(buf);
  n += WriteBits(buf + n, static_cast<std::uint8_t>(address | 1), true);
  // Send mode 1 becomes 2 from here on, because its packet type 3 brings no answer back and the
  // sampled bits come in the answer.
  if (std::uint32_t r = SendBytes(buf, n, sendMode, sendMode == 1 ? 2 : sendMode, 1); r != kGoOk) return r;
  std::vector<std::uint8_t> read;
  for (int i = 0; i < valueLength; i += 2) {
    const int inRecord = std::min(2, valueLength - i);
    n = 0;
    // The last byte alone gets no acknowledge: three values give a record with two acknowledged
    // bytes, then one with the third and the stop.
    for (int k = 0; k < inRecord; ++k) n += ReadBits(buf + n, i + k + 1 < valueLength);
    if (i + inRecord >= valueLength) n += StopBits(buf + n);
    if (std::uint32_t r = SendBytes(buf, n, sendMode, sendMode == 1 ? 2 : sendMode, 1); r != kGoOk) return r;
    for (int k = 0; k < inRecord; ++k) read.push_back(answer_[k]);
  }
  // The values are gathered aside until now, so a failed record leaves the caller's buffer
  // untouched.
  std::copy(read.begin(), read.end(), value);
  return kGoOk;
}

// `level` is a pin value as GpioByte takes it, not a flag: 2 sets bit pin + 4, while 1 sets bit
// pin. The I2C lines keep their levels.
std::uint32_t CGpioI2c::SetPin(int pin, int level) {
  std::uint8_t b = GpioByte(255, 255, pin == 2 ? level : 255, pin == 3 ? level : 255);
  return SendBytes(&b, 1, 1, 1, -1);
}

std::uint32_t CGpioI2c::WriteDecoderTable(std::uint8_t address, const DecoderTableEntry* entries,
                                          std::uint32_t count) {
  if (entries == nullptr || count < 1 || count >= kMostTableEntries) return kGoBadTable;
  for (std::uint32_t i = 0; i < count; ++i) {
    const DecoderTableEntry& e = entries[i];
    // Register and value are unpacked into four-byte arrays below, which these limits keep from
    // being overrun.
    if (e.regLength < 1 || e.regLength > 4 || e.valueLength < 1 || e.valueLength > 4) return kGoBadTable;
  }
  // First record: four chip registers cleared before the decoder's writes.
  std::uint8_t first[64] = {};
  const std::uint16_t words[10] = {0x2004, 0, 0xBF3C, 0, 0xBF3D, 0, 0xBF3E, 0, 0xBF3F, 0};
  for (int i = 0; i < 10; ++i) {
    first[2 * i] = static_cast<std::uint8_t>(words[i]);
    first[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  batch_.assign(first, first + 64);
  batching_ = true;
  std::uint32_t result = kGoOk;
  for (std::uint32_t i = 0; i < count && result == kGoOk; ++i) {
    const DecoderTableEntry& e = entries[i];
    std::uint8_t reg[4], value[4];
    for (int k = 0; k < 4; ++k) {
      reg[k] = static_cast<std::uint8_t>(e.reg >> (8 * k));
      value[k] = static_cast<std::uint8_t>(e.value >> (8 * k));
    }
    // Just the last entry uses mode 2, so within the whole batch only the closing record is packed
    // with it.
    result = I2cWrite(address, reg, static_cast<int>(e.regLength), value, static_cast<int>(e.valueLength),
                      i + 1 < count ? 1 : 2);
    // A table too long for one packet is refused before anything is sent.
    if (batch_.size() / 64 > kMostPacketRecords) result = kGoBadTable;
  }
  batching_ = false;
  const std::uint32_t records = static_cast<std::uint32_t>(batch_.size() / 64);
  if (result != kGoOk) return result;
  if (records == 0) return kGoBadTable;
  // Ten entries of one register and one value byte give 1 + 20 = 21 records, a packet of 8 + 21 *
  // 64 = 1352 bytes.
  std::vector<std::uint8_t> packet(kPacketHeaderBytes + batch_.size());
  PutPacketHeader(packet.data(), 12, records);
  std::memcpy(packet.data() + kPacketHeaderBytes, batch_.data(), batch_.size());
  std::uint8_t answer[64];
  std::uint32_t length = sizeof answer;
  if (std::uint32_t r = port_.Control(packet.data(), static_cast<std::uint32_t>(packet.size()), answer, &length);
      r != kGoOk)
    return r;
  return length == 2 && answer[0] == 0 && answer[1] == 0 ? kGoOk : kGoWrongAnswer;
}

}  // namespace dvr::usb
