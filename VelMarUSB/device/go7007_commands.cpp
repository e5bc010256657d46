// The chip device's commands, register access, notice reads and what it
// hands out besides frames: the chip's raw payload, the sequence header and
// the stream's text.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/go7007_device.h"
#include "device/go7007_status.h"
#include "drives/drive_map.h"

namespace dvr::usb {
namespace {

// Registers of the indirect window.
constexpr std::uint16_t kIndirectAddress = 0xFFF0, kIndirectData = 0xFFF1, kIndirectControl = 0xFFF8;
// Enable is a single bit of the control register; the write flag is bit 15 of the word sent to the
// address register.
constexpr std::uint16_t kIndirectEnable = 0x0004, kIndirectWriteFlag = 0x8000;
// Registers in one list: the pairs must fit one packet.
constexpr std::uint32_t kMostListedRegisters = 65536 / 4;

// Stores the low byte first whatever the host's byte order; 0xBE22 becomes 22 BE.
void PutWord(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

// Puts header and payload in one buffer so that they leave in a single port write. The payload may
// be null when bytes is 0, and a failed write of whatever kind comes back as kGoFailed. Callers
// hold mu_.
std::uint32_t CGo7007Device::SendCommandPacket(std::uint32_t type, std::uint32_t parameter,
                                               const std::uint8_t* payload, std::uint32_t bytes) {
  std::vector<std::uint8_t> p(kPacketHeaderBytes + bytes);
  PutPacketHeader(p.data(), type, parameter);
  if (bytes) std::memcpy(p.data() + kPacketHeaderBytes, payload, bytes);
  return port_.Write(p.data(), static_cast<std::uint32_t>(p.size())) == kGoOk ? kGoOk : kGoFailed;
}

// The request is a bare header with the register's address as its parameter. An answer of other
// than two bytes counts as a failure, and then *value is left as it was.
std::uint32_t CGo7007Device::ReadRegister(std::uint16_t address, std::uint16_t* value) {
  std::uint8_t p[kPacketHeaderBytes];
  PutPacketHeader(p, 8, address);
  std::uint8_t answer[2] = {};
  std::uint32_t length = 2;
  if (port_.Control(p, sizeof p, answer, &length) != kGoOk || length != 2) return kGoFailed;
  *value = static_cast<std::uint16_t>(answer[0] | answer[1] << 8);
  return kGoOk;
}

// The address travels in the header's parameter, so the payload is the value alone.
std::uint32_t CGo7007Device::WriteRegister(std::uint16_t address, std::uint16_t value) {
  std::uint8_t v[2];
  PutWord(v, value);
  return SendCommandPacket(9, address, v, 2);
}

// Lines of "%x %x" (address, value); a line beginning with a blank is
// passed over, one beginning with '-' ends the list.
std::uint32_t CGo7007Device::RegisterSelfTest() {
  std::FILE* f = std::fopen(MapWindowsPath("c:\\reglist.txt").c_str(), "r");
  if (!f) return kGoFailed;
  std::vector<std::uint16_t> pairs;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] == '-') break;
    if (line[0] == ' ' || line[0] == '\t') continue;
    unsigned address = 0, value = 0;
    // A line that does not give two hex numbers is skipped and does not fail the test.
    if (std::sscanf(line, "%x %x", &address, &value) != 2) continue;
    pairs.push_back(static_cast<std::uint16_t>(address));
    pairs.push_back(static_cast<std::uint16_t>(value));
  }
  std::fclose(f);
  const std::uint32_t count = static_cast<std::uint32_t>(pairs.size() / 2);
  // An empty list fails too: with nothing written there is nothing to compare.
  if (count == 0 || count > kMostListedRegisters) return kGoFailed;
  if (WriteRegisterList(pairs.data(), static_cast<int>(count)) != kGoOk) return kGoFailed;
  // The read-back sends addresses alone, so request payload and answer are both 2 bytes a
  // register, where the list just written took 4.
  std::vector<std::uint8_t> p(kPacketHeaderBytes + 2 * count), answer(2 * count);
  PutPacketHeader(p.data(), 6, count);
  for (std::uint32_t i = 0; i < count; ++i) PutWord(p.data() + kPacketHeaderBytes + 2 * i, pairs[2 * i]);
  std::uint32_t length = 2 * count;
  if (port_.Control(p.data(), static_cast<std::uint32_t>(p.size()), answer.data(), &length) != kGoOk ||
      length != 2 * count) {
    return kGoFailed;
  }
  // Answers are matched to the list by position, and the first value that differs fails the whole
  // test.
  for (std::uint32_t i = 0; i < count; ++i) {
    if ((answer[2 * i] | answer[2 * i + 1] << 8) != pairs[2 * i + 1]) return kGoFailed;
  }
  return kGoOk;
}

// Runs one numbered command with mu_ held throughout, so a sequence such as an indirect read is
// not interleaved with other calls that take mu_. What data and answer must hold depends on the
// command, and an unlisted number returns kGoOk without sending a command packet.
std::uint32_t CGo7007Device::Command(int sub, const std::uint16_t* data, std::uint16_t* answer) {
  std::lock_guard<std::mutex> g(mu_);
  if (port_.Open(port_.mode(), port_.index()) != kGoOk) return kGoNotOpened;
  std::uint8_t record[64] = {};
  switch (sub) {
    case 0: case 1: case 2:
      return SendCommandPacket(5, static_cast<std::uint32_t>(sub), nullptr, 0);
    case 3:
      return SendCommandPacket(10, 0, nullptr, 0);
    case 5: {
      // A test pattern: a count, alternating bits, and its first 64 bytes again.
      std::uint8_t payload[192];
      // The first two words are fixed marks, then each word holds its own index, 2 to 31.
      for (int i = 0; i < 32; ++i) PutWord(payload + 2 * i, i == 0 ? 0xAA55 : i == 1 ? 0xBE22 : i);
      for (int i = 0; i < 32; ++i) PutWord(payload + 64 + 2 * i, i % 2 == 0 ? 0x55AA : 0xAA55);
      std::memcpy(payload + 128, payload, 64);
      return SendCommandPacket(10, 2, payload, sizeof payload);
    }
    case 6:
      if (!data) return kGoFailed;
      PutWord(record, data[0]);
      PutWord(record + 2, data[1]);
      // The two words fill the first 4 bytes; the record still goes out as 64 bytes, the rest
      // zero.
      return SendCommandPacket(10, 3, record, sizeof record);
    case kCmdRegisterSelfTest:
      return RegisterSelfTest();
    case 8:
      // The selector below comes from block A, so that block must have been set first.
      if (!(blocks_ & 1)) return kGoNoBlockA;
      PutWord(record, pending_.U8(cfg::kFrameSelector) == 1 ? 0 : 1);
      return SendCommandPacket(10, 4, record, sizeof record);
    case kCmdReadRegister:
      return data && answer ? ReadRegister(data[0], answer) : kGoFailed;
    case kCmdWriteRegister:
      return data ? WriteRegister(data[0], data[1]) : kGoFailed;
    case kCmdReadRegisterList: {
      // data[0] is the count and the addresses follow from data[1]; answer needs room for as many
      // words. The limit of 16384 is the one for written lists.
      if (!data || !answer || data[0] == 0 || data[0] > kMostListedRegisters) return kGoFailed;
      const std::uint32_t count = data[0];
      std::vector<std::uint8_t> p(kPacketHeaderBytes + 2 * count), got(2 * count);
      PutPacketHeader(p.data(), 6, count);
      for (std::uint32_t i = 0; i < count; ++i) PutWord(p.data() + kPacketHeaderBytes + 2 * i, data[1 + i]);
      std::uint32_t length = 2 * count;
      if (port_.Control(p.data(), static_cast<std::uint32_t>(p.size()), got.data(), &length) != kGoOk)
        return kGoFailed;
      // A short answer is accepted here, unlike in the self test: 5 bytes give two words, and the
      // caller's remaining entries stay untouched.
      for (std::uint32_t i = 0; 2 * i + 1 < length; ++i)
        answer[i] = static_cast<std::uint16_t>(got[2 * i] | got[2 * i + 1] << 8);
      return kGoOk;
    }
    case kCmdWriteRegisterList:
      if (!data || data[0] == 0 || data[0] > kMostListedRegisters) return kGoFailed;
      return WriteRegisterList(data + 1, data[0]);
    case kCmdIndirectRead:
      if (!indirect_ || !data || !answer) return kGoFailed;
      // The address must be in place before the data register is read.
      if (WriteRegister(kIndirectAddress, data[0]) != kGoOk) return kGoFailed;
      return ReadRegister(kIndirectData, answer);
    case kCmdIndirectWrite:
      if (!indirect_ || !data) return kGoFailed;
      // The reverse order of a read: the value goes first, then the address with the write flag
      // added, so address 0x0012 is sent as 0x8012.
      if (WriteRegister(kIndirectData, data[1]) != kGoOk) return kGoFailed;
      return WriteRegister(kIndirectAddress, static_cast<std::uint16_t>(data[0] + kIndirectWriteFlag));
    case kCmdIndirectOn: {
      std::uint16_t v = 0;
      // Read, change, write back: the control register's other bits keep their values. indirect_
      // changes after both steps succeed, so a failure leaves the window marked off.
      if (ReadRegister(kIndirectControl, &v) != kGoOk ||
          WriteRegister(kIndirectControl, static_cast<std::uint16_t>(v | kIndirectEnable)) != kGoOk) {
        return kGoFailed;
      }
      indirect_ = true;
      return kGoOk;
    }
    case kCmdIndirectOff: {
      // Turning off a window that is not on succeeds without touching the register.
      if (!indirect_) return kGoOk;
      std::uint16_t v = 0;
      if (ReadRegister(kIndirectControl, &v) != kGoOk ||
          WriteRegister(kIndirectControl, static_cast<std::uint16_t>(v & ~kIndirectEnable)) != kGoOk) {
        return kGoFailed;
      }
      // Reached after the write succeeded; on a failure the window stays marked on and the command
      // can be repeated.
      indirect_ = false;
      return kGoOk;
    }
    case 17: {
      if (!data) return kGoFailed;
      std::uint8_t v[4];
      PutWord(v, data[0]);
      PutWord(v + 2, data[1]);
      return SendCommandPacket(10, 5, v, 4);
    }
    default:
      return kGoOk;
  }
}

// Sends the same request as NoticeThread, but hands the raw answer to the caller and leaves the
// stored notice values alone. scratch_ has its room from the start until the stop. A non-null
// answer needs space for the 24 bytes asked for, and a port error is returned unchanged.
std::uint32_t CGo7007Device::ReadInterrupt(std::uint8_t* answer, std::uint32_t* length) {
  std::lock_guard<std::mutex> g(mu_);
  if (!running_ || scratch_.empty()) return kGoNotRunning;
  std::uint8_t p[kPacketHeaderBytes];
  PutPacketHeader(p, 13, 0);
  std::uint32_t got = 24;
  const std::uint32_t r = port_.Control(p, sizeof p, scratch_.data(), &got);
  if (r != kGoOk) return r;
  if (answer) std::memcpy(answer, scratch_.data(), got);
  if (length) *length = got;
  return kGoOk;
}

// Gives out the payload of the last ReadFrame as a pointer into frame_, without a copy. The
// pointer holds until the next read, start or stop changes that buffer.
std::uint32_t CGo7007Device::GetRawFrame(const std::uint8_t** data, std::uint32_t* size) {
  std::lock_guard<std::mutex> g(mu_);
  if (!running_) return kGoNotRunning;
  if (payload_ == 0) return kGoNothing;
  // The payload sits behind the 128-byte front and the 24-byte transport
  // header: room for the longest descriptor in front of it.
  std::uint8_t* start = frame_.data() + kFrameFront + kTransportHeaderBytes;
  std::uint32_t descriptor = 0;
  if (payloadType_ == kPictureI) {
    std::uint8_t d[152];
    FillDescriptor(d, &descriptor);
    // The descriptor is laid directly against the payload. With 24 bytes it covers the transport
    // header, with 152 it reaches back to the start of frame_; ReadFrame has finished with both
    // areas by then.
    start -= descriptor;
    std::memcpy(start, d, descriptor);
  }
  *data = start;
  *size += descriptor + payload_;
  // Each payload is given out once; another call gets kGoNothing until ReadFrame brings a new one.
  payload_ = 0;
  return kGoDelivered;
}

std::uint32_t CGo7007Device::GetSequenceHeader(std::uint8_t out[256], std::uint32_t* length) {
  std::lock_guard<std::mutex> g(mu_);
  if (!running_) return kGoNotRunning;
  // Empty from a start until ReadFrame has built the header with the first picture.
  if (savedHeader_.empty()) return kGoNothing;
  // Fits the caller's 256 bytes because ReadFrame saves no more than that.
  std::memcpy(out, savedHeader_.data(), savedHeader_.size());
  *length = static_cast<std::uint32_t>(savedHeader_.size());
  return kGoDelivered;
}

std::uint32_t CGo7007Device::SetStreamText(const char* text) {
  std::lock_guard<std::mutex> g(mu_);
  // The device keeps no copy of the text, and StartLocked replaces the stream without passing it
  // on, so set it again after a start.
  if (!stream_) return kGoNotRunning;
  return stream_->SetText(text);
}

}  // namespace dvr::usb
