// The 33 ms poll of loss and inputs, signal alarm, OSD refresh and clear.
#include "driver.h"

namespace velmar2d {

// Samples the loss and input lines on a timer, debounces them into the shared block and pulses an
// alarm event; it also writes and blanks the on-screen text. The timer is armed again only after
// PollInputs returns, so polls do not overlap and the real period is 33 ms plus the work. Clearing
// running_ ends the chain at the next callback. PollInputs reads masks through CLOSS_CHK and
// DIN_CHK, where 0xFFFFFFFF means failure, and passes them to Debounce16.
void Driver::PollTimerCallback() {
  poll_handle_ = 0;
  if (!running_) return;
  PollInputs();
  poll_handle_ = p_.SetTimeout(33, [this] { PollTimerCallback(); });
}

void Driver::PollInputs() {
  uint32_t loss = 0xFFFFFFFF, inputs = 0xFFFFFFFF;
  // Both masks are read again if either failed, inside the guard each time, so the pair that is
  // used comes from one pass.
  for (int i = 0; i < 10; ++i) {
    GuardEnter(0xB0);
    loss = CLOSS_CHK();
    inputs = DIN_CHK();
    GuardLeave(0xB0);
    if (loss != 0xFFFFFFFF && inputs != 0xFFFFFFFF) break;
  }
  uint8_t work[16];
  for (int j = 0; j < 16; ++j) work[j] = block_.u8(SharedBlock::Camera(j) + off::cam::kLost);
  // A loss mask still failed after ten tries is fed in too and reads as all ones, so a second such
  // poll in a row marks every camera lost.
  Debounce16(loss_history_.data(), loss_counts_.data(), loss, work);
  for (int j = 0; j < 16; ++j) block_.set_u8(SharedBlock::Camera(j) + off::cam::kLost, work[j]);

  if (inputs != 0xFFFFFFFF) {
    uint8_t states[16];
    for (int j = 0; j < 16; ++j) states[j] = block_.u8(off::kInputs + j);
    Debounce16(input_history_.data(), input_counts_.data(), inputs, states);
    for (int j = 0; j < 16; ++j) block_.set_u8(off::kInputs + j, states[j]);
  }
  // A dead bus must not read as every sensor active: the inputs keep their
  // last states, and the failed poll is counted with the bus failures.
  if (loss == 0xFFFFFFFF || inputs == 0xFFFFFFFF) block_.add_u32(off::kDebiFailures, 1);

  bool raised = false;
  for (int j = 0; j < 16; ++j) {
    // True for a single poll, when a clear loss bit has been seen four times running: the change
    // sets the count to 0, then come 1, 2 and 3. The next poll makes it 4 and drops the flag.
    const bool flag = loss_counts_[j] == 3 && block_.u8(SharedBlock::Camera(j) + off::cam::kLost) == 0;
    block_.set_u32(off::kAlarmFlags + 4 * j, flag ? 1 : 0);
    raised |= flag;
  }
  if (raised) {
    block_.set_u8(off::kAlarmCode, 10);
    p_.PulseEvent(block_.u32(off::kAlarmEvent));
  }
}

// A bit reaches output only when two successive samples agree; a changed bit just restarts its
// count. A history of 255 matches neither 0 nor 1, so the first sample after connecting never
// passes through.
void Driver::Debounce16(uint8_t* history, uint8_t* counts, uint32_t mask, uint8_t* output) {
  for (int i = 0; i < 16; ++i) {
    const uint8_t bit = (mask >> i) & 1;
    if (bit == history[i]) {
      // Stopping at 50 keeps the byte from wrapping and passing 3 again, which would repeat the
      // alarm.
      if (counts[i] < 50) ++counts[i];
      output[i] = bit;
    } else {
      counts[i] = 0;
      history[i] = bit;
    }
  }
}

uint32_t Driver::CLOSS_CHK() {
  const uint32_t type = BoardType();
  uint32_t lo_reg, hi_reg;
  if (type <= 1) {
    lo_reg = 0xE0, hi_reg = 0xEC;
  } else if (type == 2) {
    lo_reg = 0xFA, hi_reg = 0xF8;
  } else {
    lo_reg = 0xF8, hi_reg = 0xFA;
  }
  const uint32_t lo = DebiRead(lo_reg);
  const uint32_t hi = DebiRead(hi_reg);
  if (lo == 0xFFFFFFFF || hi == 0xFFFFFFFF) {
    Print("CLOSS_CHK(%04X)==> ERROR \r\n", lo_reg);
    Print("CLOSS_CHK(%04X)==> ERROR \r\n", hi_reg);
    return 0xFFFFFFFF;
  }
  uint32_t mask = (lo & 0xFF) | (hi & 0xFF) << 8;
  // Boards from type 2 up report these lines inverted: lo 0xFE and hi 0xFF become 0x0001, camera 0
  // lost. A good mask fits 16 bits, so it cannot be mistaken for the failure value.
  if (type >= 2) mask = ~mask & 0xFFFF;
  return mask;
}

uint32_t Driver::DIN_CHK() {
  auto read = [&](uint32_t r, uint32_t* v) {
    *v = DebiRead(r);
    if (*v == 0xFFFFFFFF) {
      Print("DIN_CHK(%04X)==> ERROR \r\n", r);
      return false;
    }
    return true;
  };
  uint32_t a, b, c, d;
  switch (BoardType()) {
    case 0:
      return read(0xE8, &a) ? a & 0xFFFF : 0xFFFFFFFF;
    case 1:
      if (!read(0xE8, &a) || !read(0xEA, &b)) return 0xFFFFFFFF;
      return (a & 0xFF) | (b & 0xFF) << 8;
    case 2:
      if (!read(0xC0, &a) || !read(0xC2, &b) || !read(0xC4, &c) || !read(0xC6, &d)) return 0xFFFFFFFF;
      // Four bits from each of four registers: 0x1, 0x0, 0x8 and 0x0 give 0x0801, inputs 0 and 11.
      return (a & 0xF) | (b & 0xF) << 4 | (c & 0xF) << 8 | (d & 0xF) << 12;
    default:
      if (!read(0xF0, &a) || !read(0xF2, &b)) return 0xFFFFFFFF;
      return (a & 0xFF) | (b & 0xFF) << 8;
  }
}

void Driver::OsdRefresh() {
  const uint8_t chips = block_.u8(off::kOsdChipMask);
  for (uint32_t chip = 0; chip < 2; ++chip) {
    if (!(chips & (1u << chip))) continue;
    const uint16_t lines = block_.u16(off::kOsdLineMask + 2 * chip);
    for (uint32_t line = 0; line < 10; ++line) {
      if (!(lines & (1u << line))) continue;
      uint8_t text[25];
      for (int i = 0; i < 25; ++i) text[i] = block_.u8(off::kOsdText + 250 * chip + 25 * line + i);
      if (!OSDWrite(chip, line, text)) Print("\r\n OH MY GOD ! HW ACCESS FAIL : OSDWrite() \r\n");
    }
  }
  block_.set_u8(off::kOsdRefresh, 0);
}

// Reads at least once and then spins without sleeping for about 80 ms at most.
uint32_t Driver::OsdWaitReady(uint32_t chip) {
  const int64_t start = p_.NowMs();
  do {
    const uint32_t v = OsdRegisterRead(chip, 2);
    // A failed read has bit 0x80 set as well, so it must be ruled out before the bit is tested.
    if (v != 0xFFFFFFFF && (v & 0x80)) return 1;
  } while (p_.NowMs() - start < 80);
  return 0;
}

uint32_t Driver::OsdClear() {
  static constexpr uint8_t kBlank[25] = {0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE,
                                         0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE,
                                         0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE};
  for (int attempt = 0; attempt < 10; ++attempt) {
    bool ok = true;
    for (uint32_t chip = 0; chip < 2 && ok; ++chip) {
      if (!OsdWaitReady(chip)) {
        ok = false;
        break;
      }
      for (uint32_t line = 0; line < 10 && ok; ++line) {
        GuardEnter(0xA0);
        ok = OSDWrite(chip, line, kBlank) != 0;
        GuardLeave(0xA0);
      }
    }
    if (ok) return 1;
  }
  return 0;
}

}  // namespace velmar2d
