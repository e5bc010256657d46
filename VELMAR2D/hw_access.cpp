// Bridge access: guard, registers, video DMA, DEBI, I2C, decoder registers,
// FPGA configuration and OSD lines.
#include <cstdio>

#include "driver.h"

namespace velmar2d {
namespace {

// Reaches the board's hardware in layers. ReadRegister and WriteRegister check window and offset
// before calling the platform, and DebiWrite and DebiRead use window 0 to reach the board bus.
// Decoder selection, FPGA loading and the on-screen text ports are built on DEBI, while decoder
// registers go through I2cTransfer. Waits are bounded, and a failed bus transfer comes back as 0
// for a write or 0xFFFFFFFF for a read. A decoder must be selected before its registers are used
// and deselected afterwards, because selected_decoder_ also feeds the I2C address.
constexpr int kBusWaitReads = 350;
constexpr uint32_t kDebiUpload = 1u << 1, kI2cUpload = 1u << 0;

struct WaitCounterRegs {
  uint32_t status, clear, shift;
};
// Indexed by board type; WaitCounterArm turns away types above 4, so the table and that test must
// change together.
constexpr WaitCounterRegs kWaitCounterRegs[5] = {
    {0xE6, 0xEA, 8}, {0xE6, 0xEA, 0}, {0xC8, 0xF0, 0}, {0xF6, 0xFE, 4}, {0xF6, 0xF8, 4}};

constexpr uint32_t kFpgaControl = 0xFC, kFpgaStatus = 0xFE;
constexpr uint32_t kConfDone = 1u << 1, kNStatus = 1u << 2;

}  // namespace

void Driver::Print(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  p_.DebugPrint(text);
}

void Driver::GuardEnter(uint8_t caller) {
  p_.GuardEnter();
  // The count changes only while the platform guard is held. A request's own GuardHold is not
  // counted, so a command's first entry gives 1; a nested one is reported and carries on.
  if (++guard_count_ != 1) Print("HWRES_FUNC_IN, CALLER:%02X, OVRUNCNT:%X \n", caller, guard_count_);
}

void Driver::GuardLeave(uint8_t caller) {
  if (--guard_count_ != 0) Print("HWRES_FUNC_IN, CALLER:%02X, OVRUNCNT:%X \n", caller, guard_count_);
  p_.GuardLeave();
}

uint32_t Driver::ReadRegister(uint32_t window, uint32_t offset) {
  // Only the four windows of code 20, and only inside a window, on a word.
  if (window > 3 || windows_[window] == 0 || offset >= reg::kWindowSize || (offset & 3) != 0) {
    return 0xFFFFFFFF;
  }
  return p_.ReadRegister32(windows_[window] + offset);
}

void Driver::WriteRegister(uint32_t window, uint32_t offset, uint32_t value) {
  // The last offset accepted is 0x1FC. A refused write is dropped without a sign to the caller.
  if (window > 3 || windows_[window] == 0 || offset >= reg::kWindowSize || (offset & 3) != 0) {
    return;
  }
  p_.WriteRegister32(windows_[window] + offset, value);
}

void Driver::ProgramVideoDma(uint32_t unit, const uint32_t values[6], bool wait) {
  if (unit > 7) return;
  // Two units share a bridge, so units 0 to 7 cover windows 0 to 3: unit 5 is the kDma3 channel of
  // window 2.
  const uint32_t chip = unit / 2;
  const bool even = (unit & 1) == 0;
  const uint32_t base = even ? reg::kDma1 : reg::kDma3;
  for (uint32_t i = 0; i < 6; ++i) WriteRegister(chip, base + 4 * i, values[i]);
  // The upper half picks the bits to change and the lower half gives their values, so 0x0004FFFF
  // sets bit 2 alone, the bit polled below.
  WriteRegister(chip, reg::kMainControl2, even ? 0x0004FFFF : 0x0010FFFF);
  if (!wait) return;
  const uint32_t done = even ? 1u << 2 : 1u << 4;
  for (int i = 0; i < kBusWaitReads; ++i) {
    if (ReadRegister(chip, reg::kMainControl2) & done) break;
  }
}

bool Driver::DmaWithinMemory(uint32_t base, uint32_t pitch, uint32_t lines_bytes) {
  const uint32_t lines = lines_bytes >> 16, bytes = lines_bytes & 0xFFFF;
  // The last line counts its own bytes, not a full pitch: 288 lines of 1440 bytes at pitch 2880
  // span 287 * 2880 + 1440 = 828000 bytes. The 64-bit product cannot wrap, so an oversized span is
  // refused before the cast.
  const uint64_t span = lines == 0 ? 0 : static_cast<uint64_t>(lines - 1) * pitch + bytes;
  return span <= 0xFFFFFFFFu && p_.DmaRangeValid(base, static_cast<uint32_t>(span));
}

void Driver::EnableVideoDma(uint32_t unit) {
  if (unit > 7) return;
  WriteRegister(unit / 2, reg::kMainControl1, (unit & 1) == 0 ? 0x0040FFFF : 0x0010FFFF);
}

void Driver::DisableVideoDma(uint32_t unit) {
  if (unit > 7) return;
  // Same mask as in EnableVideoDma with zeros as values, so the other channel of the bridge keeps
  // running.
  WriteRegister(unit / 2, reg::kMainControl1, (unit & 1) == 0 ? 0x00400000 : 0x00100000);
}

uint32_t Driver::DebiWrite(uint32_t address, uint32_t value) {
  // Each way out must lower the count again, or later calls would report an overrun that is not
  // there.
  if (++debi_overrun_ != 1) Print("DEBI WRITE ==> OVER-RUN : %d \n", debi_overrun_);
  // Command and data are in place before the upload request, which hands both registers to the
  // bus.
  WriteRegister(0, reg::kDebiCommand, 0x00040000 | (address & 0xFFFF));
  WriteRegister(0, reg::kDebiAd, value & 0xFFFF);
  WriteRegister(0, reg::kMainControl2, 0x0002FFFF);
  int reads = 0;
  while (reads < kBusWaitReads) {
    ++reads;
    if (ReadRegister(0, reg::kMainControl2) & kDebiUpload) {
      if (--debi_overrun_ != 0) Print("DEBI WRITE ==> OVER-RUN : %d \n", debi_overrun_);
      return 1;
    }
  }
  if (--debi_overrun_ != 0) Print("DEBI WRITE ==> OVER-RUN : %d \n", debi_overrun_);
  Print("DEBI WRITE ERR  ==>LP:%3d \n", reads);
  return 0;
}

uint32_t Driver::DebiRead(uint32_t address) {
  if (++debi_overrun_ != 1) Print("DEBI READ ==> OVER-RUN : %d \n", debi_overrun_);
  WriteRegister(0, reg::kDebiCommand, 0x00050000 | (address & 0xFFFF));
  WriteRegister(0, reg::kMainControl2, 0x0002FFFF);
  int reads = 0;
  uint32_t value = 0;
  while (reads < kBusWaitReads) {
    ++reads;
    if (ReadRegister(0, reg::kMainControl2) & kDebiUpload) {
      ReadRegister(0, reg::kDebiAd);
      value = ReadRegister(0, reg::kDebiAd);
      // An absent window reads all ones, upload bit included, so the poll ends at once and this
      // test turns the value into a failure.
      if (value != 0xFFFFFFFF) {
        if (--debi_overrun_ != 0) Print("DEBI READ ==> OVER-RUN : %d \n", debi_overrun_);
        return value;
      }
      break;
    }
  }
  if (--debi_overrun_ != 0) Print("DEBI READ ==> OVER-RUN : %d \n", debi_overrun_);
  Print("DEBI READ ERR ==>LP:%3d dwRv:%X \n", reads, value);
  return 0xFFFFFFFF;
}

void Driver::WaitCounterArm(uint32_t value) {
  const uint32_t type = BoardType();
  // Any non-zero value arms the counter; its size plays no part.
  if (value == 0 || type > 4) {
    wait_counter_.armed = false;
    return;
  }
  wait_counter_.armed = true;
  wait_counter_.status = kWaitCounterRegs[type].status;
  wait_counter_.clear = kWaitCounterRegs[type].clear;
  wait_counter_.shift = kWaitCounterRegs[type].shift;
}

void Driver::WaitCounterReset() {
  // Cleared even when unarmed, because I2cRun compares the total with its limit either way.
  wait_counter_.total = 0;
  if (wait_counter_.armed) DebiWrite(wait_counter_.clear, 0);
}

void Driver::WaitCounterSample() {
  if (!wait_counter_.armed) return;
  const uint32_t v = DebiRead(wait_counter_.status);
  // Without this test a failed read would count as 15.
  if (v == 0xFFFFFFFF) return;
  const uint32_t n = (v >> wait_counter_.shift) & 0xF;
  // Clearing after a non-zero sample keeps the same counts from being added twice. With shift 8, a
  // reading of 0x0300 adds 3.
  if (n != 0) {
    wait_counter_.total += n;
    DebiWrite(wait_counter_.clear, 0);
  }
}

bool Driver::I2cRun(uint32_t word, uint32_t* status, int* reads, int* timeouts) {
  WriteRegister(0, reg::kI2cTransfer, word);
  WriteRegister(0, reg::kMainControl2, 0x0001FFFF);
  for (int i = 0; i < kBusWaitReads; ++i) {
    if (ReadRegister(0, reg::kMainControl2) & kI2cUpload) break;
  }
  WaitCounterReset();
  *reads = 0;
  while (*reads < kBusWaitReads) {
    ++*reads;
    *status = ReadRegister(0, reg::kI2cStatus);
    // Both low bits clear means done, bit 1 is an error that ends the wait at once, and bit 0
    // alone means still busy.
    if ((*status & 3) == 0) return true;
    if (*status & 2) return false;
    WaitCounterSample();
    // A sample adds at most 15, so the total needs at least ten samples to reach 150; an unarmed
    // counter leaves the limit to the read count. An error status does not raise `timeouts`, which
    // lets callers tell the two apart.
    if (wait_counter_.total >= 150 || *reads == kBusWaitReads) {
      ++*timeouts;
      return false;
    }
  }
  return false;
}

uint32_t Driver::I2cClearStatus() {
  uint32_t status = ReadRegister(0, reg::kI2cStatus);
  if ((status & 3) == 0) return 1;
  std::string text;
  char part[96];
  std::snprintf(part, sizeof part, "IIC CLEAR STAT ==>RD STAT:%3X", status);
  text = part;
  int timeouts = 0;
  for (int pass = 1; pass <= 5; ++pass) {
    // I2cRun refreshes the status, so each pass picks its word from the outcome of the one before.
    if ((status & 0xFF) == 1) {
      WriteRegister(0, reg::kI2cStatus, 0x680);
      text += "->WR:680";
    } else {
      WriteRegister(0, reg::kI2cStatus, 0x600);
      text += "->WR:600";
    }
    int reads = 0;
    if (I2cRun(0, &status, &reads, &timeouts)) {
      text += "->OK\n";
      Print("%s", text.c_str());
      // A bus that goes idle only after a timed-out pass still counts as a failed clear.
      return timeouts == 0 ? 1 : 0;
    }
    std::snprintf(part, sizeof part, "->%dST ERR,ST:%3X,LP:%3d \n", pass, status, reads);
    text += part;
  }
  text += "->LAST ERR\n";
  Print("%s", text.c_str());
  return 0;
}

uint32_t Driver::I2cTransfer(uint32_t word, bool read) {
  const char* overrun = read ? "IIC READ ==> OVER-RUN : %d \n" : "IIC WRITE ==> OVER-RUN : %d \n";
  const uint32_t failure = read ? 0xFFFFFFFF : 0;
  if (++i2c_overrun_ != 1) Print(overrun, i2c_overrun_);
  auto finish = [&](uint32_t result) {
    if (--i2c_overrun_ != 0) Print(overrun, i2c_overrun_);
    return result;
  };
  // Both counters span the two attempts. A second attempt can succeed after an error status that
  // cleared properly, but after a timeout or a failed clear the transfer is reported as failed
  // even if it went through.
  int timeouts = 0;
  int clear_failures = I2cClearStatus() ? 0 : 1;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (BoardType() <= 4) WriteRegister(0, reg::kI2cStatus, 0);
    int reads = 0;
    uint32_t status = 0;
    if (I2cRun(word, &status, &reads, &timeouts)) {
      if (timeouts != 0 || clear_failures != 0) return finish(failure);
      if (!read) return finish(1);
      // The received byte sits in bits 16 to 23: 0x005A0000 gives 0x5A.
      return finish((ReadRegister(0, reg::kI2cTransfer) >> 16) & 0xFF);
    }
    Print(read ? "IIC READ ERR   ==>%dST ,RD STAT:%3X,LP:%3d,WR-DAT:%8X \n"
               : "IIC WRITE ERR  ==>%dST ,RD STAT:%3X,LP:%3d,WR-DAT:%8X \n",
          attempt, status, reads, word);
    if (!I2cClearStatus()) ++clear_failures;
  }
  return finish(failure);
}

uint32_t Driver::DecoderSelect(uint32_t d) {
  selected_decoder_ = d;
  const uint32_t type = BoardType();
  switch (type) {
    case 4:
      // This type has no select line; DecoderAddress tells its decoders apart instead.
      return 1;
    case 0:
      if (d < 4) return DebiWrite(0xF8, 1u << d);
      // One bit per decoder: decoder 5 is bit 1 of 0xE4.
      if (d < 8) return DebiWrite(0xE4, 1u << (d - 4));
      return 0;
    case 1:
      if (d == 0) {
        // The select bit shares this register with others, so the shadow supplies their current
        // values.
        f0_shadow_ |= 0x20;
        return DebiWrite(0xF0, f0_shadow_);
      }
      if (d <= 8) return DebiWrite(0xE4, 1u << (d - 1));
      // Decoder 8 is bit 7 of 0xE4, and decoder 9 starts over at bit 0 of 0xE6.
      return DebiWrite(0xE6, 1u << ((d - 1) % 8));
    case 2:
      return d < 16 ? DebiWrite(0xF2, 1u << d) : 0;
    case 3:
      return d < 16 ? DebiWrite(0xFA, 1u << d) : 0;
    default:
      return 0;
  }
}

uint32_t Driver::DecoderDeselect(uint32_t d) {
  selected_decoder_ = 255;
  // Pass the same decoder as to DecoderSelect, because on types 0 and 1 it decides which register
  // is cleared.
  switch (BoardType()) {
    case 4:
      return 1;
    case 0:
      if (d < 4) return DebiWrite(0xF8, 0);
      if (d < 8) return DebiWrite(0xE4, 0);
      return 0;
    case 1:
      if (d == 0) {
        f0_shadow_ &= static_cast<uint16_t>(~0x20);
        return DebiWrite(0xF0, f0_shadow_);
      }
      return DebiWrite(d <= 8 ? 0xE4 : 0xE6, 0);
    case 2:
      return DebiWrite(0xF2, 0);
    case 3:
      return DebiWrite(0xFA, 0);
    default:
      return 0;
  }
}

uint32_t Driver::DecoderAddress() const {
  return BoardType() == 4 && selected_decoder_ == 0 ? 0x88 : 0x8A;
}

uint32_t Driver::DecoderWriteReg(uint32_t r, uint32_t v) {
  // Address, register and value fill the upper three bytes: value 0x21 for register 0x0D at 0x8A
  // makes 0x8A0D21E4.
  return I2cTransfer(DecoderAddress() << 24 | (r & 0xFF) << 16 | (v & 0xFF) << 8 | 0xE4, false);
}

uint32_t Driver::DecoderReadReg(uint32_t r) {
  const uint32_t a = DecoderAddress();
  // The first transfer sends the register index and serves only as a success test; the second, at
  // the address with the read bit set, fetches the value.
  if (I2cTransfer(a << 24 | (r & 0xFF) << 16 | 0xD0, true) == 0xFFFFFFFF) return 0xFFFFFFFF;
  return I2cTransfer((a + 1) << 24 | (r & 0xFF) << 16 | 0xD0, true);
}

bool Driver::FpgaWaitStatus(uint32_t want) {
  for (int i = 0; i < 100; ++i) {
    const uint32_t v = DebiRead(kFpgaStatus);
    if (v == 0xFFFFFFFF) {
      Print("ALTERA CTRL BUS FAIL , GET STATUS RD PORT FAIL \n");
      return false;
    }
    if (((v & kNStatus) != 0) == (want != 0)) return true;
  }
  Print("ALTERA CTRL BUS FAIL , GET STATUS RD TIME OUT \n");
  return false;
}

uint32_t Driver::FpgaWriteBit(uint32_t bit) {
  // The data bit is put out with the clock low and held as the clock rises: a 1 is sent as 0xFD,
  // then 0xFF.
  const uint32_t lo = DebiWrite(kFpgaControl, 0xFC | bit);
  if (!lo) Print("ALTERA CTRL BUS FAIL , 1BIT WR FAIL - CLK LO \n");
  const uint32_t hi = DebiWrite(kFpgaControl, 0xFE | bit);
  if (!hi) Print("ALTERA CTRL BUS FAIL , 1BIT WR FAIL - CLK HI \n");
  return lo || hi ? 1 : 0;
}

uint32_t Driver::FpgaConfigure(const uint8_t* stream, uint32_t length) {
  // A lambda, so that an early return still reaches the two bus-closing writes below.
  auto configure = [&]() -> uint32_t {
    if (!DebiWrite(kFpgaControl, 0x1F)) {
      Print("ALTERA CTRL BUS FAIL , INIT ALL HI \n");
      return 0;
    }
    for (int i = 0; i < 100; ++i) {
      // These reads pass the time; their value matters only as a sign of bus failure.
      if (DebiRead(kFpgaStatus) == 0xFFFFFFFF) {
        Print("ALTERA CTRL BUS FAIL , DELAY BYS RD PORT FAIL \n");
        return 0;
      }
    }
    // 0x17 differs from 0x1F in bit 3 alone. The status bit must follow this pulse low and then
    // high before data is sent.
    if (!DebiWrite(kFpgaControl, 0x17)) {
      Print("ALTERA CTRL BUS FAIL , INIT CONFIG LO \n");
      return 0;
    }
    if (!FpgaWaitStatus(0)) return 0;
    if (!DebiWrite(kFpgaControl, 0x1F)) {
      Print("ALTERA CTRL BUS FAIL , INIT ALL HI \n");
      return 0;
    }
    if (!FpgaWaitStatus(1)) return 0;
    for (uint32_t i = 0; i < length; ++i) {
      for (int b = 0; b < 8; ++b) {
        // Bits go out lowest first, so 0x05 is sent as 1, 0, 1 and five zeros.
        if (!FpgaWriteBit((stream[i] >> b) & 1)) return 0;
        // With 1040 bytes, the status is checked after each bit of bytes 0 to 1023 and not during
        // the last 16.
        if (i < length - 16u) {  // unsigned: a stream under 16 bytes checks every bit
          const uint32_t v = DebiRead(kFpgaStatus);
          if (v == 0xFFFFFFFF) {
            Print("ALTERA CTRL BUS FAIL , GET STATUS RD PORT FAIL \n");
            return 0;
          }
          if ((v & kNStatus) == 0) return 0;
        }
      }
    }
    const int64_t start = p_.NowMs();
    for (;;) {
      // Extra clocks with the data bit at 1 continue until configuration is reported done or 700
      // ms of machine time pass. A failed status read here is logged and tried again.
      if (!FpgaWriteBit(1)) return 0;
      const uint32_t v = DebiRead(kFpgaStatus);
      if (v == 0xFFFFFFFF) {
        Print("ALTERA CTRL BUS FAIL , GET CONFIGDN RD PORT FAIL \n");
      } else if (v & kConfDone) {
        return 1;
      }
      if (p_.NowMs() - start >= 700) return 0;
    }
  };
  const uint32_t result = configure();
  if (!DebiWrite(kFpgaControl, 0xFFFF)) Print("ALTERA CTRL BUS FAIL , BUS-CLOSE WR FAIL - ALL HI \n");
  if (!DebiWrite(kFpgaControl, 0)) Print("ALTERA CTRL BUS FAIL , BUS-CLOSE WR FAIL - ALL LO \n");
  return result;
}

// For any chip but 0 and 1 the outputs stay unset, so callers must test the return value first.
uint32_t Driver::OsdPorts(uint32_t chip, uint32_t* index, uint32_t* data, uint32_t* read) const {
  if (chip == 0) {
    *index = 0xA0, *data = 0xA4, *read = 0xA6;
  } else if (chip == 1) {
    *index = 0xD0, *data = 0xD4, *read = 0xD6;
  } else {
    return 0;
  }
  return 1;
}

uint32_t Driver::OSDWrite(uint32_t chip, uint32_t line, const uint8_t* text) {
  uint32_t index, data, read;
  if (!OsdPorts(chip, &index, &data, &read) || line > 9) return 0;
  uint32_t ok = DebiWrite(index, line + 16);
  // Sends exactly 25 bytes without looking for a terminator, so `text` must hold that many. One
  // failure makes the result 0, but the rest still go out.
  for (int i = 0; i < 25; ++i) ok &= DebiWrite(data, text[i]);
  return ok;
}

uint32_t Driver::IndexedWrite(uint32_t unit, uint32_t r, uint32_t value) {
  static constexpr uint32_t kDataPorts[4] = {0xB0, 0xB4, 0xB8, 0xBC};
  if (unit > 3) return 0;
  // The index goes out shifted left by one: register 0x12 is written as 0x24.
  const uint32_t a = DebiWrite(0xFE, (r & 0xFF) << 1);
  const uint32_t b = DebiWrite(kDataPorts[unit], value & 0xFF);
  return a && b;
}

}  // namespace velmar2d
