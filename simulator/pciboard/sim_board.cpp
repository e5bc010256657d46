/*
 * Simulates one capture board at register level: its bridges, and behind the first of them an FPGA
 * bus and the video decoders on I2C. Writes to main control 2 latch DMA settings and start bus
 * transfers, which finish within the call. The FPGA answers most reads only after its
 * configuration has been clocked in bit by bit. FPGA and decoder registers pick the camera of each
 * decoder; a field tick then draws that camera into the DMA target, flips the parity and raises
 * the interrupt. A sleeping decoder gets no such ticks here: its parity is worked out from the
 * clock until a register write wakes it.
 */
#include "sim_board.h"

#include <algorithm>
#include <cstring>

#include "fpga_image.h"
#include "pci_machine.h"
#include "picture.h"

namespace dvr::sim {
namespace {
constexpr int64_t kLockUs = 12000;  // a decoder locks this long after a reset or input change
constexpr uint32_t kNStatus = 4, kConfDone = 2;
}  // namespace

// Each board takes a block of four interrupt numbers from 16 up, one per bridge: bridge 2 of board
// 1 gets 16 + 4 + 2 = 22.
SimBoard::SimBoard(PciMachine& machine, const velmar2d::ModelInfo& model, int board_index, bool is_ntsc)
    : m(machine), info(model), index(board_index), ntsc(is_ntsc), bridges(model.bridges) {
  for (size_t i = 0; i < bridges.size(); ++i) bridges[i].irq = 16 + 4 * index + static_cast<uint32_t>(i);
  for (auto& o : osd) o.regs[2] = 0x80;  // ready
}

// Reading is not free of side effects: the I2C status at 0x90 advances the wait counter. Offsets
// not modelled read as 0.
uint32_t SimBoard::ReadRegister(uint32_t bi, uint32_t offset) {
  SimBridge& b = bridges[bi];
  if (offset < 0x18) return b.dma_pending[0][offset / 4];
  if (offset >= 0x30 && offset < 0x48) return b.dma_pending[1][(offset - 0x30) / 4];
  switch (offset) {
    case 0x80: return b.debi_command;
    case 0x88: return b.debi_ad;
    case 0x8C: return b.i2c_transfer;
    case 0x90:
      // Each poll of a busy bus adds 3 to the wait counter, which stops at 15, so 0 reaches the
      // ceiling after five polls. Writes to a register that depends on the board type set it back
      // to 0 in FpgaWrite.
      if (b.i2c_status & 1) wait_counter = wait_counter + 3 > 15 ? 15 : wait_counter + 3;
      return b.i2c_status;
    case 0xDC: return b.irq_enable;
    case 0xE0: return b.gpio;
    case 0xFC: return b.mc1;
    case 0x100: return b.mc2;
    case 0x10C: return b.irq_status;
    default: return 0;
  }
}

void SimBoard::WriteRegister(uint32_t bi, uint32_t offset, uint32_t value) {
  SimBridge& b = bridges[bi];
  // These words go to the pending set only. PrepareDma reads the active set, so a new address or
  // size has no effect until MainControl2 copies it across.
  if (offset < 0x18) {
    b.dma_pending[0][offset / 4] = value;
    return;
  }
  if (offset >= 0x30 && offset < 0x48) {
    b.dma_pending[1][(offset - 0x30) / 4] = value;
    return;
  }
  switch (offset) {
    case 0x80: b.debi_command = value; break;
    case 0x88: b.debi_ad = value; break;
    case 0x8C: b.i2c_transfer = value; break;
    case 0x90:
      // Any write (bit rate, abort) ends a transfer, unless the bus is stuck.
      b.i2c_status = m.Fault("i2c_busy") ? 1 : 0;
      break;
    case 0xDC: b.irq_enable = value; break;
    case 0xE0:
      b.gpio = value;
      // The write may have switched an interrupt pin on, so a decoder that was quiet may need its
      // ticks back. The same holds for the DMA enable bits in 0xFC.
      WakeDecoders();
      break;
    case 0xFC: {
      // The upper half says which of the lower 16 bits change: 0x00400040 sets bit 6, 0x00400000
      // clears it, and other bits keep their value.
      const uint32_t mask = value >> 16;
      b.mc1 = (b.mc1 & ~mask) | (value & mask);
      WakeDecoders();
      break;
    }
    case 0x100: MainControl2(b, value); break;
    // Writing a 1 acknowledges that interrupt bit; zeros leave theirs pending.
    case 0x10C: b.irq_status &= ~value; break;
    default: break;
  }
}

void SimBoard::MainControl2(SimBridge& b, uint32_t value) {
  // A request counts only where both the mask bit and the value bit are 1, so clearing a bit never
  // starts anything.
  const uint32_t request = (value >> 16) & value & 0xFFFF;
  const uint32_t mask = value >> 16;
  b.mc2 = (b.mc2 & ~mask) | (value & mask);
  // The whole six-word set is copied at once, so a field never mixes old and new settings. Bit 2
  // serves the first channel, bit 4 the second.
  if (request & (1u << 2)) std::memcpy(b.dma_active[0], b.dma_pending[0], sizeof b.dma_active[0]);
  if (request & (1u << 4)) std::memcpy(b.dma_active[1], b.dma_pending[1], sizeof b.dma_active[1]);
  const bool is_chip0 = &b == &bridges[0];
  if (request & (1u << 1)) {
    // The bit stored by the mask above is taken back before the transfer, and set again only when
    // it completes. A caller polling mc2 therefore sees 0 for a transfer that timed out, or for
    // one asked of a bridge other than the first.
    b.mc2 &= ~(1u << 1);
    if (is_chip0 && !m.Fault("debi_timeout")) DebiTransfer(b);
  }
  if (request & 1u) {
    b.mc2 &= ~1u;
    if (is_chip0 && I2cTransfer(b)) b.mc2 |= 1u;
  }
}

// Bit 16 of the command selects a read. A read nobody answers still completes, with all ones as
// data; a refused write leaves the completion bit clear.
void SimBoard::DebiTransfer(SimBridge& b) {
  const uint32_t address = b.debi_command & 0xFFFF;
  if (b.debi_command & 0x00010000) {
    uint32_t v = 0;
    b.debi_ad = FpgaRead(address, &v) && !m.Fault("debi_ffffffff") ? (v & 0xFFFF) : 0xFFFFFFFF;
    b.mc2 |= 1u << 1;
  } else if (FpgaWrite(address, b.debi_ad & 0xFFFF)) {
    b.mc2 |= 1u << 1;
  }
}

// --- FPGA and board registers

void SimBoard::FpgaControl(uint32_t v) {
  // With the port closed the other bits are ignored, and n_config and dclk keep their last levels
  // for the next edge comparison.
  port_open = (v & 0x10) != 0;
  if (!port_open) return;  // the configuration port is off
  const bool n_config_new = v & 0x08;
  // The falling edge of n_config drops the loaded configuration and everything received. The
  // rising edge raises n_status, without which no bits are accepted.
  if (n_config && !n_config_new) {
    configured = conf_done = false;
    n_status = false;
    received.clear();
    shift = 0;
    shift_bits = 0;
    expected_bytes = 0;
  } else if (!n_config && n_config_new) {
    n_status = true;
  }
  n_config = n_config_new;
  const bool clock = v & 0x02;
  // Data is taken on the rising clock edge, lowest bit first: the bits 1, 0, 1 followed by five
  // zeros give the byte 5.
  if (!dclk && clock && n_config && n_status && !conf_done) {
    shift |= static_cast<uint8_t>((v & 1) << shift_bits);
    if (++shift_bits == 8) {
      FpgaByte(shift);
      shift = 0;
      shift_bits = 0;
    }
  }
  dclk = clock;
}

// Checks the stream as it arrives, by byte position. The first wrong byte pulls n_status low, and
// FpgaControl then ignores further bits until n_config is pulsed again.
void SimBoard::FpgaByte(uint8_t byte) {
  const size_t i = received.size();
  received.push_back(byte);
  static constexpr uint8_t kMagic[4] = {'V', 'L', 'M', 'F'};
  bool ok = true;
  if (i < 4) ok = byte == kMagic[i];
  if (i == 4) ok = byte == info.model;
  if (i == 11) {
    expected_bytes = 0;
    // Bytes 8 to 11 hold the payload length, lowest byte first, at most 1 MiB. Until it is known,
    // expected_bytes is 0 and the end-of-stream test below cannot match.
    for (int k = 0; k < 4; ++k) expected_bytes |= static_cast<uint32_t>(received[8 + k]) << (8 * k);
    ok = expected_bytes > 0 && expected_bytes <= (1u << 20);
  }
  if (i >= velmar2d::kFpgaHeadBytes && i < velmar2d::kFpgaHeadBytes + expected_bytes) {
    ok = byte == velmar2d::FpgaPayloadByte(info.model, static_cast<uint32_t>(i - velmar2d::kFpgaHeadBytes));
  }
  if (expected_bytes && i + 1 == velmar2d::kFpgaHeadBytes + expected_bytes + 4) {
    const size_t body = velmar2d::kFpgaHeadBytes + expected_bytes;
    uint32_t crc = 0;
    for (int k = 0; k < 4; ++k) crc |= static_cast<uint32_t>(received[body + k]) << (8 * k);
    // The last four bytes must be the CRC of everything before them, header included. Only this
    // match makes the FPGA configured.
    ok = crc == velmar2d::Crc32(received.data(), body);
    if (ok) conf_done = configured = true;
  }
  if (!ok) n_status = false;
}

// Gives the zero-based camera on decoder d, or -1 for none. On types 0 and 3 two bits of f0 pick
// the group of four: f0 = 0x04 puts decoder 1 on camera 1 + 4 * 1 = 5. On type 4 four bits pick
// the pair: f0 = 0x30 puts decoder 1 on camera 1 + 2 * 3 = 7.
int SimBoard::CameraOfDecoder(int d) const {
  switch (info.driver_type) {
    case 0:
    case 3: return d < 4 ? d + 4 * ((f0 >> (2 * d)) & 3) : -1;
    case 1: return f0 & 0xF;
    case 2: return d + ((decoders[d].regs[0x02] & 0x04) ? 8 : 0);
    case 4: return d < 2 ? d + 2 * ((f0 >> (4 * d)) & 0xF) : -1;
    default: return -1;
  }
}

int SimBoard::DecoderOfCamera(int camera) const { return camera % info.camera_step; }

void SimBoard::UpdateInputs() {
  for (int d = 0; d < info.decoders; ++d) {
    const int camera = CameraOfDecoder(d);
    // Only a real change restarts the lock time, so rewriting the same selection does not disturb
    // a locked picture.
    if (camera != decoders[d].input) {
      decoders[d].input = camera;
      decoders[d].lock_at_us = m.NowUs() + kLockUs;
    }
  }
}

bool SimBoard::Locked(int d) {
  const int camera = decoders[d].input;
  // The upper bound matters on type 4, where the selection can reach 31. The scenario counts
  // cameras from 1, hence the + 1.
  return camera >= 0 && camera < 16 && m.scenario().SignalPresent(camera + 1, m.ScenarioMs()) &&
         m.NowUs() >= decoders[d].lock_at_us;
}

uint32_t SimBoard::LossBits() { return ~m.scenario().SignalBits(m.ScenarioMs()) & 0xFFFF; }

uint32_t SimBoard::InputBits() { return m.scenario().SensorBits(m.ScenarioMs()) & 0xFFFF; }

// Bit i is the parity of the decoder that serves camera first + i, so cameras sharing a decoder
// show the same bit.
uint32_t SimBoard::FieldBits(int first) {
  uint32_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint32_t>(Parity(DecoderOfCamera(first + i))) << i;
  return bits;
}

// True when a field of decoder d would have no effect but its parity: no DMA and no interrupt. A
// decoder without input is not quiet, because FieldTick must still look for its input.
bool SimBoard::Quiet(int d) const {
  const SimBridge& dma = bridges[d / 2];
  if (decoders[d].input < 0 || (dma.mc1 & ((d & 1) == 0 ? 0x40u : 0x10u))) return false;
  uint32_t bridge, pin;
  FramePin(d, &bridge, &pin);
  return bridge >= bridges.size() || ((bridges[bridge].gpio >> (8 * pin)) & 0xFF) == 0;
}

int SimBoard::Parity(int d) {
  const SimDecoder& dec = decoders[d];
  if (!dec.asleep) return dec.parity;
  // The fields due by now have begun (one due at this moment too).
  const int64_t now = m.NowUs();
  if (now < dec.tick_at_us) return dec.parity;
  // A field due exactly now counts as begun: at tick_at_us the quotient is 0, plus 1 is odd, and
  // the parity flips. One period later the sum is 2 and it is back.
  return dec.parity ^ static_cast<int>(((now - dec.tick_at_us) / FieldPeriodUs() + 1) & 1);
}

void SimBoard::WakeDecoders() {
  for (int d = 0; d < info.decoders; ++d) {
    SimDecoder& dec = decoders[d];
    if (!dec.asleep || Quiet(d)) continue;
    const int64_t now = m.NowUs();
    // This must come before tick_at_us moves and while asleep is still set, since Parity counts
    // the missed fields from both.
    dec.parity = Parity(d);
    if (now >= dec.tick_at_us) {
      // Moves to the first field strictly after now, in whole periods, so the phase is kept: 2.5
      // periods late advances it by 3.
      dec.tick_at_us += ((now - dec.tick_at_us) / FieldPeriodUs() + 1) * FieldPeriodUs();
    }
    dec.asleep = false;
    m.ScheduleField(this, d, dec.tick_at_us);
  }
}

// Returns false when nothing answers, which DebiTransfer turns into all ones. A register that is
// not modelled answers 0 once the FPGA is configured.
bool SimBoard::FpgaRead(uint32_t a, uint32_t* v) {
  const uint32_t type = info.driver_type;
  // While the configuration port is open 0xFE is the FPGA status; on the
  // boards that share it, it is the field register afterwards.
  if (a == 0xFE && (!configured || port_open || type < 3)) {
    *v = (conf_done ? kConfDone : 0) | (n_status ? kNStatus : 0);
    return true;
  }
  if (!configured) return false;  // nothing answers on the bus yet
  *v = 0;
  if (a == 0xA6 || a == 0xD6) {
    SimOsd& o = osd[a == 0xA6 ? 0 : 1];
    *v = o.regs[o.index & 15];
    return true;
  }
  if (a == 0xF4) return true;  // not the extended multiplexer
  switch (type) {
    case 0:
    case 1:
      if (a == 0xE0) *v = LossBits() & 0xFF;
      if (a == 0xEC) *v = LossBits() >> 8;
      if (a == 0xE2) *v = FieldBits(0);
      if (a == 0xEE) *v = FieldBits(8);
      if (a == 0xE6) *v = wait_counter << (type == 0 ? 8 : 0);
      if (type == 0 && a == 0xE8) *v = InputBits();
      if (type == 1 && a == 0xE8) *v = InputBits() & 0xFF;
      if (type == 1 && a == 0xEA) *v = InputBits() >> 8;
      break;
    case 2:
      if (a == 0xFA) *v = ~LossBits() & 0xFF;
      if (a == 0xF8) *v = (~LossBits() >> 8) & 0xFF;
      if (a == 0xF0) *v = FieldBits(0);
      if (a == 0xC8) *v = wait_counter;
      // Four sensor inputs per register: 0xC4 shifts by 2 * 4 = 8 and gives inputs 8 to 11.
      if (a >= 0xC0 && a <= 0xC6 && (a & 1) == 0) *v = (InputBits() >> (2 * (a - 0xC0))) & 0xF;
      break;
    default:
      if (a == 0xF8) *v = ~LossBits() & 0xFF;
      if (a == 0xFA) *v = (~LossBits() >> 8) & 0xFF;
      if (a == 0xF0) *v = InputBits() & 0xFF;
      if (a == 0xF2) *v = InputBits() >> 8;
      if (a == 0xF6) *v = wait_counter << 4;
      if (a == 0xFE) {
        *v = type == 3 ? FieldBits(0) & 0xF : (FieldBits(0) & 3) << 2;
      }
      break;
  }
  return true;
}

// Returns false only for a refused multiplexer write, which leaves the transfer without its
// completion bit.
bool SimBoard::FpgaWrite(uint32_t a, uint32_t v) {
  if (a == 0xFC) {
    FpgaControl(v);
    return true;
  }
  if (!configured) return true;  // written into nothing
  const uint32_t type = info.driver_type;
  const bool mux = (type != 2 && a == 0xF0) || (type == 2 && a == 0xE2);
  // On type 1 the fault spares writes that keep the camera number in the low four bits, because
  // bit 5 of the same register also selects a decoder for I2C.
  if (mux && m.Fault("mux_write_fail") && (type != 1 || (v & 0xF) != (f0 & 0xF))) return false;
  if (a == 0xA0 || a == 0xD0) {
    SimOsd& o = osd[a == 0xA0 ? 0 : 1];
    o.index = static_cast<uint8_t>(v);
    o.position = 0;
    return true;
  }
  if (a == 0xA4 || a == 0xD4) {
    SimOsd& o = osd[a == 0xA4 ? 0 : 1];
    // Indexes 16 to 25 are text rows, filled from the left after each index write; characters past
    // the 25th are dropped. Other indexes are registers, and register 2 keeps its ready bit
    // whatever is written.
    if (o.index >= 16 && o.index < 26) {
      if (o.position < 25) o.text[o.index - 16][o.position++] = static_cast<uint8_t>(v);
    } else {
      o.regs[o.index & 15] = static_cast<uint8_t>(v);
      o.regs[2] |= 0x80;
    }
    return true;
  }
  if (a == 0xFE) indexed_index = static_cast<uint8_t>((v >> 1) & 0x7F);
  if (a >= 0xB0 && a <= 0xBC && (a & 3) == 0) indexed[(a - 0xB0) / 4][indexed_index] = static_cast<uint8_t>(v);
  if (a == velmar2d::kRelayLowRegister) relays = static_cast<uint16_t>((relays & 0xFF00) | (v & 0xFF));
  if (a == velmar2d::kRelayHighRegister) relays = static_cast<uint16_t>((relays & 0x00FF) | (v & 0xFF) << 8);
  if (a == velmar2d::kWatchdogRegister) watchdog = v;
  if (a == velmar2d::kTvOutRegister) tv_out = v;
  switch (type) {
    case 0:
      if (a == 0xF8) select_a = static_cast<uint16_t>(v);
      if (a == 0xE4) select_b = static_cast<uint16_t>(v);
      if (a == 0xEA) wait_counter = 0;
      break;
    case 1:
      if (a == 0xE4) select_b = static_cast<uint16_t>(v);
      if (a == 0xE6) select_c = static_cast<uint16_t>(v);
      if (a == 0xEA) wait_counter = 0;
      break;
    case 2:
      if (a == 0xF2) select_a = static_cast<uint16_t>(v);
      if (a == 0xF0) wait_counter = 0;
      if (a == 0xE2) e2 = static_cast<uint16_t>(v);
      break;
    case 3:
      if (a == 0xFA) select_a = static_cast<uint16_t>(v);
      if (a == 0xFE) wait_counter = 0;
      break;
    case 4:
      if (a == 0xF8) wait_counter = 0;
      break;
  }
  // On type 2 this address only resets the wait counter, so f0 is left alone there.
  if (a == 0xF0 && type != 2) f0 = static_cast<uint16_t>(v);
  UpdateInputs();
  return true;
}

// --- decoders on I2C

int SimBoard::SelectedDecoder(uint32_t address) const {
  const uint32_t type = info.driver_type;
  if (type == 4) {
    if ((address & 0xFE) == 0x88) return 0;
    return (address & 0xFE) == 0x8A ? 1 : -1;
  }
  if ((address & 0xFE) != 0x8A) return -1;
  uint32_t mask = 0;
  if (type == 0) mask = (select_a & 0xF) | (select_b & 0xF) << 4;
  if (type == 1) mask = ((f0 >> 5) & 1) | (select_b & 0xFF) << 1;
  if (type == 2 || type == 3) mask = select_a;
  // With several select bits set, the lowest decoder answers. On type 0, select_b = 1 gives mask
  // 0x10, which is decoder 4.
  for (int d = 0; d < info.decoders; ++d) {
    if (mask & (1u << d)) return d;
  }
  return -1;
}

void SimBoard::DecoderWrite(int d, uint8_t reg, uint8_t value) {
  SimDecoder& dec = decoders[d];
  dec.regs[reg] = value;
  ++dec.writes[reg];
  if (reg == 0x06) dec.lock_at_us = m.NowUs() + kLockUs;  // soft reset
  // On type 2 bit 2 of this register moves the decoder between cameras d and d + 8.
  if (reg == 0x02) UpdateInputs();
}

// Register 0x01 is worked out from the scenario instead of stored: 0x80 without a signal, 0x00
// while locking, 0x40 once locked.
uint8_t SimBoard::DecoderRead(int d, uint8_t reg) {
  if (reg != 0x01) return decoders[d].regs[reg];
  const int camera = decoders[d].input;
  const bool signal = camera >= 0 && m.scenario().SignalPresent(camera + 1, m.ScenarioMs());
  if (!signal) return 0x80;  // video lost
  return Locked(d) ? 0x40 : 0x00;
}

// Completes even when it fails, so the outcome is in i2c_status: 0 for success, 1 for a stuck bus,
// 2 for no acknowledge. The word 0x8A020414 addresses 0x8A with both following bytes in use, and
// writes 0x04 to register 0x02.
bool SimBoard::I2cTransfer(SimBridge& b) {
  if (m.Fault("i2c_busy")) {
    b.i2c_status = 1;
    return true;
  }
  const uint32_t w = b.i2c_transfer;
  const uint32_t address = w >> 24, reg = (w >> 16) & 0xFF, data = (w >> 8) & 0xFF;
  const uint32_t a1 = (w >> 4) & 3, a2 = (w >> 2) & 3;
  if (w == 0) {
    b.i2c_status = 0;
    return true;
  }
  const int d = SelectedDecoder(address);
  const bool nak = d < 0 || d >= info.decoders || m.Fault("i2c_error") || m.Fault("decoder_nak") ||
                   (info.driver_type == 2 && reg == 0x02 && (address & 1) == 0 && a2 != 0 &&
                    m.Fault("mux_write_fail"));
  if (nak) {
    b.i2c_status = 2;
    return true;
  }
  if ((address & 1) == 0) {
    if (a1 != 0) decoders[d].pointer = static_cast<uint8_t>(reg);
    if (a2 != 0) DecoderWrite(d, static_cast<uint8_t>(reg), static_cast<uint8_t>(data));
  } else {
    // A read takes its register from the pointer left by an earlier write, and returns the value
    // in bits 16 to 23, where a write carries the register number.
    const uint8_t value = DecoderRead(d, decoders[d].pointer);
    b.i2c_transfer = (w & 0xFF00FFFFu) | static_cast<uint32_t>(value) << 16;
  }
  b.i2c_status = 0;
  return true;
}

// --- frame clock, DMA and interrupts

bool SimBoard::PrepareDma(int d, DmaJob* job) {
  SimBridge& b = bridges[d / 2];
  const int ch = d & 1;
  if (!(b.mc1 & (ch == 0 ? 0x40u : 0x10u))) return false;
  const uint32_t* r = b.dma_active[ch];
  job->base = r[0];
  job->protection = r[2];
  job->pitch = r[3];
  // One word holds both sizes: 0x00F00580 is 240 lines of 1408 bytes, or 704 pixels.
  job->lines = r[5] >> 16;
  job->bytes = r[5] & 0xFFFF;
  if (job->lines == 0 || job->bytes / 2 < 2) return false;
  const int camera = decoders[d].input;
  job->full_height = ntsc ? 480 : 576;
  job->parity = decoders[d].parity;
  job->good = Locked(d);
  if (job->good) {
    const int64_t ms = m.ScenarioMs();
    job->what.camera = camera + 1;
    // Two field periods make one frame, so both fields of a frame carry the same number.
    job->what.frame = m.NowUs() / (2 * FieldPeriodUs());
    job->what.ms = ms;
    job->what.motion = m.scenario().Motion(camera + 1, ms);
    job->what.full_height = job->full_height;
    if (camera >= 0) ++dma_frames[camera];
  }
  return true;
}

// Draws one field, remembering per target what it last held. Parity must match for a partial
// redraw, because the two fields show different rows of the picture.
void SimBoard::DrawDma(const DmaJob& job) {
  const int width = static_cast<int>(job.bytes / 2);
  const auto key = std::make_tuple(job.base, job.pitch, job.lines, job.bytes, job.protection);
  const auto last = written_.find(key);
  // The target already holds this camera's picture at this size: only what
  // changed since is drawn.
  const bool again = job.good && last != written_.end() && !last->second.grey &&
                     last->second.what.camera == job.what.camera &&
                     last->second.what.full_height == job.full_height && last->second.parity == job.parity;
  // Grey again on a grey target (a decoder still out of lock): nothing changes.
  if (!job.good && last != written_.end() && last->second.grey) return;
  // Redrawn, only the rows that can change are visited.
  const CameraPictures::RowRanges changing =
      again ? CameraPictures::ChangingRows(last->second.what, job.what) : CameraPictures::RowRanges{};
  // Usually one region holds every line: looked up once, not per line.
  uint8_t* region = m.DmaTarget(job.base, static_cast<uint32_t>(std::min<uint64_t>(
                                              uint64_t{job.lines - 1} * job.pitch + job.bytes, UINT32_MAX)));
  for (uint32_t i = 0; i < job.lines; ++i) {
    const uint32_t at = job.base + i * job.pitch;
    if (job.protection != 0 && at + job.bytes > job.protection) break;
    uint8_t* out = region ? region + uint64_t{i} * job.pitch : m.DmaTarget(at, job.bytes);
    if (out == nullptr) break;
    if (!job.good) {  // no lock: the decoder gives noise-free grey
      std::memset(out, 128, job.bytes);
      continue;
    }
    const uint32_t h = static_cast<uint32_t>(job.full_height);
    const int y = 2 * job.lines <= h + 1 ? static_cast<int>(i * h / (2 * job.lines)) * 2 + job.parity
                                         : static_cast<int>(i * h / job.lines);
    if (again) {
      if (!changing.Holds(std::clamp(y, 0, static_cast<int>(h) - 1))) continue;
      pictures.RedrawRow(last->second.what, job.what, y, width, out);
    } else {
      pictures.DrawRow(job.what, y, width, out);
    }
  }
  if (again) CameraPictures::WritesDone();  // the field is whole before its interrupt
  // This waits until the loop is over because `last` points into the map. Forgetting a target only
  // costs one full redraw.
  if (written_.size() >= 1024) written_.clear();  // targets of boards opened and closed long ago
  written_[key] = job.good ? Written{job.what, job.parity} : Written{{}, job.parity, true};
}

// Each pin has eight control bits in gpio, and pin 1 sets status bit 4. The status is latched even
// when irq_enable masks it; only the interrupt itself is held back.
void SimBoard::RaiseGpio(uint32_t bridge, uint32_t pin) {
  if (bridge >= bridges.size()) return;
  SimBridge& b = bridges[bridge];
  if (((b.gpio >> (8 * pin)) & 0xFF) == 0) return;  // pin not set to interrupt
  if (m.Fault("lost_irq")) return;
  b.irq_status |= 1u << (3 + pin);
  if (b.irq_status & b.irq_enable) m.RaiseIrq(b.irq);
}

void SimBoard::FieldTick(int d) {
  if (decoders[d].input < 0) UpdateInputs();
  DmaJob job;
  // The job takes the parity before the flip below, so the drawn field is the one that has just
  // ended.
  if (PrepareDma(d, &job)) m.OutsideGuard([&] { DrawDma(job); });  // the field lands before its interrupt
  decoders[d].parity ^= 1;
  FrameInterrupt(d);
}

// On type 2 a bridge takes four decoders, so decoder 6 is bridge 1, pin 2. Type 1 has one shared
// pin, and the others put two on a bridge, so decoder 5 is bridge 2, pin 1.
void SimBoard::FramePin(int d, uint32_t* chip, uint32_t* pin) const {
  switch (info.driver_type) {
    case 2: *chip = (d >> 2) & 1, *pin = d & 3; break;
    case 1: *chip = 0, *pin = 1; break;
    default: *chip = (d >> 1) & 3, *pin = d & 1; break;
  }
}

void SimBoard::FrameInterrupt(int d) {
  uint32_t chip, pin;
  FramePin(d, &chip, &pin);
  RaiseGpio(chip, pin);
}

// Type 1 uses pin 0 because its frame interrupt has pin 1 of the same bridge. On a board with
// fewer than three bridges the other branch does nothing, as RaiseGpio ignores a bridge that does
// not exist.
void SimBoard::OsdTick() {
  if (!info.osd) return;
  if (info.driver_type == 1) {
    RaiseGpio(0, 0);
  } else {
    RaiseGpio(2, 0);
  }
}

}  // namespace dvr::sim
