// Control procedure and command codes.
#include "driver.h"

#include <cstring>

namespace velmar2d {
namespace {

// Turns client control codes into work on the capture board. Requests enter through
// ControlDispatch or DeviceIoControl, which holds the platform guard for the whole call and checks
// that the shared block was handed out and, for hardware codes, that the first register window is
// known. The chosen command method then reads its sub-operation, unit, register and values from
// the block and leaves any outcome in the block's result field, so a return value of 1 does not by
// itself mean that the hardware obeyed. A client therefore maps the block (code 1), sets the
// windows (code 20) and then sends hardware codes.
constexpr uint32_t kFpgaMaxLength = 16u << 20;  // larger than any configuration image
// Which control codes need the block (everything but open, close, and the no-ops).
bool NeedsBlock(uint32_t code) {
  // A new code must be listed here as well as in the switch; otherwise DeviceIoControl answers
  // kUnknownCode before the switch is reached.
  return code == 3 || code == 6 || code == 7 || code == 8 || (code >= 20 && code <= 27);
}
// Code 20 is absent because it supplies the windows, and code 7 so that interrupts can be
// disconnected without them.
bool NeedsWindows(uint32_t code) { return code == 6 || code == 8 || (code >= 21 && code <= 27); }

}  // namespace

Driver::Driver(DriverPlatform& platform) : p_(platform) {}

Driver::~Driver() {
  GuardHold hold(p_);
  IoDisConnectInterrupt();
}

SharedBlock* Driver::MapBlock(uint32_t linear_address) {
  GuardHold hold(p_);
  // The address is a token compared for equality, not a pointer. Until code 1 has run, even the
  // right value yields null.
  return block_known_ && linear_address == kBlockLinearAddress ? &block_ : nullptr;
}

Driver::Answer Driver::ControlDispatch(uint32_t message, uint32_t code, const void* in,
                                       uint32_t in_size, void* out, uint32_t out_size) {
  switch (message) {
    case 0x1B:  // Sys_Dynamic_Device_Init
    case 0x1C:  // Sys_Dynamic_Device_Exit
      return {0, false};
    case 0x23: {  // W32_DEVICEIOCONTROL
      const uint32_t v = DeviceIoControl(code, in, in_size, out, out_size);
      // Only a value of 0 sets carry, so an unknown code, which returns 50, leaves it clear.
      return {v, v == 0};
    }
    default:
      return {0, false};
  }
}

uint32_t Driver::DeviceIoControl(uint32_t code, const void* in, uint32_t in_size, void* out,
                                 uint32_t out_size) {
  // The command methods enter the guard again through GuardEnter, which works because the platform
  // guard is re-entrant.
  GuardHold hold(p_);
  if (code == kOpen) return 0;
  if (code == kClose || code == 2 || code == 4 || code == 5) return 1;
  if (code == kMapBlock) {
    // A refused request leaves block_known_ as it was, so a client that never got the address is
    // still turned away by the later codes.
    if (out == nullptr || out_size < 4) return 0;
    block_known_ = true;
    const uint32_t address = kBlockLinearAddress;
    std::memcpy(out, &address, 4);
    return 1;
  }
  if (!NeedsBlock(code)) return kUnknownCode;
  // The block must exist and, for hardware codes, the windows be known:
  // refuse rather than touch memory or registers that are not there.
  if (!block_known_) return 0;
  // Window 0 stands for all of them here because DEBI and I2C run through it; ReadRegister and
  // WriteRegister test the other windows on each access.
  if (NeedsWindows(code) && windows_[0] == 0) {
    block_.set_u32(off::kResult, 0);
    return 0;
  }
  switch (code) {
    case kWriteVersion:
      WriteVersionToSharedMemory();
      return 1;
    case kConnectInterrupt:
      IoConnectInterrupt();
      return 1;
    case kDisconnectInterrupt:
      IoDisConnectInterrupt();
      return 1;
    case kResetChannelState:
      ResetChannelState();
      return 1;
    case kSetRegisterWindows:
      // An entry is 8 bytes with the window base in its second dword, so window 2 comes from
      // kChipEntries + 20. A base of 0 marks the window as absent.
      for (int i = 0; i < 4; ++i) windows_[i] = block_.u32(off::kChipEntries + 8 * i + 4);
      return 1;
    case kRegisterCommand:
      RegisterCommand();
      return 1;
    case kDebiCommand:
      DebiCommand();
      return 1;
    case kDebiSetup:
      if (block_.u8(off::kSubOp) <= 4) {
        WaitCounterArm(block_.u32(off::kValue));
        block_.set_u32(off::kResult, 1);
      }
      return 1;
    case kFpgaLoad:
      if (block_.u8(off::kSubOp) == kFpgaConfigure) {
        block_.set_u32(off::kResult, FpgaLoadCommand(in, in_size));
      }
      return 1;
    case kI2cCommand:
      I2cCommand();
      return 1;
    case kDebiGroupCommand:
      DebiGroupCommand();
      return 1;
    case kOsdCommand:
      OsdCommand();
      return 1;
    default:
      return kUnknownCode;
  }
}

void Driver::WriteVersionToSharedMemory() {
  block_.set_u32(off::kTag, kBlockTag);
  block_.set_u32(off::kSize, kBlockSize);
  block_.set_u32(off::kVersion, kDriverVersion);
  Print("WriteVersionToSharedMemory(), TAG:%X, SZ:%X, VER:%X \n", kBlockTag, kBlockSize,
        kDriverVersion);
  Print("SEARCH INTEL ICH2 or ICH4 .. wait a moment ^^;\n");
  for (uint32_t bus = 0; bus <= 2; ++bus) {
    for (uint32_t dev = 0; dev < 32; ++dev) {
      // Function and register bits stay 0, so the first read returns the ids of function 0. Bus 1,
      // device 30 gives 0x8001F000.
      const uint32_t address = 0x80000000u | bus << 16 | dev << 11;
      p_.OutPort32(0xCF8, address);
      if (p_.InPort32(0xCFC) != 0x244E8086) continue;
      Print("INTEL ICH2 or ICH4 FOUND ##; \n");
      p_.OutPort32(0xCF8, address | 0x50);
      const uint32_t v = p_.InPort32(0xCFC);
      // Port 0xCF8 still selects register 0x50, so the write goes back to the register just read,
      // with bit 2 added and the other bits kept.
      p_.OutPort32(0xCFC, v | 0x4);
      Print("ICH2 or ICH4 PATCH ENDING.. \n");
      Print("GOOD - LUCK ^^; \n");
      return;
    }
  }
  Print("INTEL ICH2 or ICH4 NOT FOUND \n");
}

void Driver::RegisterCommand() {
  const uint32_t sub = block_.u8(off::kSubOp);
  const uint32_t unit = block_.u8(off::kUnit);
  const uint32_t r = block_.u16(off::kRegister);
  switch (sub) {
    case kRegisterRead: {
      uint32_t v = 0xFFFFFFFF;
      // All ones is also how ReadRegister reports a refused access. A register that really holds
      // 0xFFFFFFFF costs ten reads and still gives the right answer.
      for (int i = 0; i < 10 && v == 0xFFFFFFFF; ++i) {
        GuardEnter(0x40);
        v = ReadRegister(unit, r);
        GuardLeave(0x40);
      }
      block_.set_u32(off::kResult, v);
      break;
    }
    case kRegisterWrite:
      GuardEnter(0x40);
      WriteRegister(unit, r, block_.u32(off::kValue));
      GuardLeave(0x40);
      block_.set_u32(off::kResult, 0);
      break;
    case kVideoDmaStart: {
      uint32_t v[6];
      // v[0] and v[1] are the two start addresses checked below, v[3] is the pitch and v[5] packs
      // lines << 16 | bytes per line.
      for (int i = 0; i < 6; ++i) v[i] = block_.u32(off::kDmaValues + 4 * i);
      // The DMA may only be aimed at memory the client registered for it.
      if (unit > 7 || !DmaWithinMemory(v[0], v[3], v[5]) || !DmaWithinMemory(v[1], v[3], v[5])) {
        Print("VIDEO DMA REFUSED : UNIT %d \n", unit);
        break;
      }
      // The new values are loaded, and their upload waited for, before the channel is enabled; in
      // the reverse order it could start on the previous addresses.
      GuardEnter(0x50);
      ProgramVideoDma(unit, v, true);
      GuardLeave(0x50);
      GuardEnter(0x50);
      EnableVideoDma(unit);
      GuardLeave(0x50);
      break;
    }
    case kVideoDmaStop:
      GuardEnter(0x50);
      DisableVideoDma(unit);
      GuardLeave(0x50);
      break;
    case kFrameIrqOn:
      GuardEnter(0x60);
      ChannelIrqOn(unit);
      GuardLeave(0x60);
      break;
    case kFrameIrqOff:
      GuardEnter(0x60);
      ChannelIrqOff(unit);
      GuardLeave(0x60);
      break;
    default:
      break;
  }
}

void Driver::DebiCommand() {
  const uint32_t sub = block_.u8(off::kSubOp);
  const uint32_t address = block_.u16(off::kRegister);
  if (sub == kDebiRead) {
    uint32_t v = 0xFFFFFFFF;
    for (int i = 0; i < 10 && v == 0xFFFFFFFF; ++i) {
      GuardEnter(0x90);
      v = DebiRead(address);
      GuardLeave(0x90);
    }
    block_.set_u32(off::kResult, v);
  } else if (sub == kDebiWrite) {
    uint32_t ok = 0;
    // DebiWrite itself polls up to 350 times, so a dead bus costs as many as 3500 status reads
    // before 0 is reported.
    for (int i = 0; i < 10 && !ok; ++i) {
      GuardEnter(0x90);
      ok = DebiWrite(address, block_.u32(off::kValue));
      GuardLeave(0x90);
    }
    block_.set_u32(off::kResult, ok);
  }
}

void Driver::I2cCommand() {
  const uint32_t sub = block_.u8(off::kSubOp);
  const uint32_t d = block_.u8(off::kUnit);
  const uint32_t r = block_.u16(off::kRegister) & 0xFF;
  if (sub != 0 && sub != 1 && sub != 9) return;
  if (d >= kDecoders) {  // no such decoder: refuse instead of selecting a stray bit
    block_.set_u32(off::kResult, sub == 0 ? 0xFFFFFFFF : 0);
    return;
  }
  uint32_t result = sub == 0 ? 0xFFFFFFFF : 0;
  // An attempt counts only if select, transfer and deselect all succeed. A good write followed by
  // a failed deselect is sent again, so a register may be written more than once.
  for (int i = 0; i < 10; ++i) {
    GuardEnter(0x80);
    const uint32_t sel = DecoderSelect(d);
    uint32_t op;
    bool ok;
    if (sub == 0) {
      op = DecoderReadReg(r);
      ok = op != 0xFFFFFFFF;
    } else if (sub == 1) {
      op = DecoderWriteReg(r, block_.u32(off::kValue));
      ok = op != 0;
    } else {
      // Each value is the low byte of its own dword. The three writes are all tried even if the
      // first fails, and one failure repeats the whole set.
      const uint32_t a = DecoderWriteReg(0x0D, block_.u8(off::kDmaValues));
      const uint32_t b = DecoderWriteReg(0x0E, block_.u8(off::kDmaValues + 4));
      const uint32_t c = DecoderWriteReg(0x0F, block_.u8(off::kDmaValues + 8));
      op = a && b && c;
      ok = op != 0;
    }
    // Runs even after a failed select or transfer, so that no decoder stays selected for the next
    // command.
    const uint32_t desel = DecoderDeselect(d);
    GuardLeave(0x80);
    if (sel && ok && desel) {
      result = op;
      break;
    }
  }
  block_.set_u32(off::kResult, result);
}

void Driver::DebiGroupCommand() {
  const uint32_t sub = block_.u8(off::kSubOp);
  const uint32_t unit = block_.u8(off::kUnit);
  if (sub != 1 && sub != 9) return;
  if (unit > 3) {  // no data port for this unit
    block_.set_u32(off::kResult, 0);
    return;
  }
  uint32_t ok = 0;
  for (int i = 0; i < 10 && !ok; ++i) {
    GuardEnter(0x70);
    if (sub == 1) {
      ok = IndexedWrite(unit, block_.u16(off::kRegister), block_.u32(off::kValue));
    } else {
      const uint32_t r = block_.u8(off::kDmaValues);
      ok = 1;
      // Four consecutive registers starting at r take the low bytes of dwords 2 to 5; the fifth
      // register has its own index in dword 1. With r = 0x10 the run covers 0x10 to 0x13. A
      // failure stops the run, and the next attempt starts again at r.
      for (uint32_t k = 0; k < 4 && ok; ++k) {
        ok = IndexedWrite(unit, r + k, block_.u8(off::kDmaValues + 8 + 4 * k));
      }
      if (ok) ok = IndexedWrite(unit, block_.u8(off::kDmaValues + 4), block_.u8(off::kFifthByte));
    }
    GuardLeave(0x70);
  }
  block_.set_u32(off::kResult, ok);
}

uint32_t Driver::OsdRegisterRead(uint32_t chip, uint32_t r) {
  uint32_t index, data, read;
  if (!OsdPorts(chip, &index, &data, &read)) return 0xFFFFFFFF;
  for (int i = 0; i < 10; ++i) {
    GuardEnter(0xA0);
    // Index write and data read share one guarded stretch, so no interrupt handler can move the
    // chip's index between them.
    uint32_t v = DebiWrite(index, r) ? DebiRead(read) : 0xFFFFFFFF;
    GuardLeave(0xA0);
    // Masking to a byte keeps a good value between 0 and 0xFF, distinct from the failure value.
    if (v != 0xFFFFFFFF) return v & 0xFF;
  }
  return 0xFFFFFFFF;
}

void Driver::OsdCommand() {
  const uint32_t sub = block_.u8(off::kSubOp);
  const uint32_t chip = block_.u8(off::kUnit);
  const uint32_t r = block_.u16(off::kRegister) & 0xFF;
  uint32_t index, data, read;
  if (sub == kOsdClearAll) {
    block_.set_u32(off::kResult, OsdClear());
    return;
  }
  if (sub != kOsdRead && sub != kOsdWrite) return;
  if (!OsdPorts(chip, &index, &data, &read)) {  // only chips 0 and 1 exist
    block_.set_u32(off::kResult, sub == kOsdRead ? 0xFFFFFFFF : 0);
    return;
  }
  if (sub == kOsdRead) {
    block_.set_u32(off::kResult, OsdRegisterRead(chip, r));
    return;
  }
  uint32_t ok = 0;
  for (int i = 0; i < 10 && !ok; ++i) {
    GuardEnter(0xA0);
    // The data write is skipped when the index write fails, since it would land in whichever
    // register was selected before.
    ok = DebiWrite(index, r) && DebiWrite(data, block_.u32(off::kValue) & 0xFF);
    GuardLeave(0xA0);
  }
  block_.set_u32(off::kResult, ok ? 1 : 0);
}

uint32_t Driver::FpgaLoadCommand(const void* in, uint32_t in_size) {
  // The length comes from the client: it must lie inside the buffer it sent.
  const uint32_t length = block_.u32(off::kFpgaLength);
  // FpgaConfigure walks the buffer by length alone, so these tests must come first. A length of
  // 0x2000 with a 0x1000-byte buffer is refused.
  if (in == nullptr || length == 0 || length > in_size || length > kFpgaMaxLength) {
    Print("ALTERA STREAM REFUSED , LEN:%X BUF:%X \n", length, in_size);
    return 0;
  }
  return FpgaConfigure(static_cast<const uint8_t*>(in), length);
}

}  // namespace velmar2d
