// Camera switching on frame interrupts, interrupt connection, channel reset.
#include "driver.h"

namespace velmar2d {

// Drives each decoder through its cameras from the frame interrupts. ChipIrqHandler turns status
// bits into decoder numbers and calls CameraSwitchStep, whose state runs from start through switch
// and wait, with a first pass for two-pass cameras, to capturing and back to switch. Each step
// does one stage and leaves the rest to a later interrupt; the state, current camera and buffer
// set live in the shared block, the interrupt counts in the driver. IoConnectInterrupt must have
// stored a chip's handle before its interrupts are accepted, and ResetChannelState puts the
// decoders in use back at the start.
uint32_t Driver::Camera(uint32_t d) const {
  return block_.u8(SharedBlock::Decoder(d) + off::dec::kCamera) & 0x0F;
}

// Gives the chip, the pin and the GPIO mode byte for a decoder. Type 2 has four decoders to a
// chip, the others two: decoder 5 is chip 1 pin 1 on type 2 and chip 2 pin 1 elsewhere. On false
// the outputs are not set.
bool Driver::FrameWiring(uint32_t d, uint32_t* chip, uint32_t* pin, uint32_t* mode) const {
  if (d >= kDecoders) return false;
  switch (BoardType()) {
    case 2:
      *chip = (d >> 2) & 1, *pin = d & 3, *mode = 0x10;
      return true;
    case 0:
    case 3:
    case 4:
      *chip = (d >> 1) & 3, *pin = d & 1, *mode = 0x20;
      return true;
    case 1:
      *chip = (d >> 1) & 3, *pin = d & 1, *mode = 0x10;
      return true;
    default:
      return false;
  }
}

void Driver::ChannelIrqOn(uint32_t d) {
  uint32_t chip, pin, mode;
  if (!FrameWiring(d, &chip, &pin, &mode)) return;
  uint32_t gpio = ReadRegister(chip, reg::kGpio);
  // Each pin owns one byte of the register, so the other pins' modes are kept: pin 1 replaces bits
  // 8-15 and its enable bit below is 0x10.
  gpio = (gpio & ~(0xFFu << (8 * pin))) | mode << (8 * pin);
  WriteRegister(chip, reg::kGpio, gpio);
  WriteRegister(chip, reg::kIrqEnable, ReadRegister(chip, reg::kIrqEnable) | 1u << (3 + pin));
}

void Driver::ChannelIrqOff(uint32_t d) {
  uint32_t chip, pin, mode;
  if (!FrameWiring(d, &chip, &pin, &mode)) return;
  const uint32_t bit = 1u << (3 + pin);
  // The order is the reverse of ChannelIrqOn: the enable bit goes first, so that the pin cannot
  // interrupt while its status is acknowledged and its mode cleared.
  WriteRegister(chip, reg::kIrqEnable, ReadRegister(chip, reg::kIrqEnable) & ~bit);
  if (ReadRegister(chip, reg::kIrqStatus) & bit) WriteRegister(chip, reg::kIrqStatus, bit);
  WriteRegister(chip, reg::kGpio, ReadRegister(chip, reg::kGpio) & ~(0xFFu << (8 * pin)));
}

// Forgets the handles without releasing them, so ReleaseInterrupts has to run before this on
// anything still connected.
void Driver::ClearInterruptState() {
  for (uint32_t& h : pending_event_) {
    // Scheduled pulses are cancelled before their handles are dropped; afterwards nothing could
    // name them.
    if (h != 0) p_.CancelTimeout(h);
    h = 0;
  }
  irq_handle_.fill(0);
  irq_options_.fill(0);
  irq_count_.fill(0);
  last_accepted_.fill(0);
  last_step_ms_.fill(0);
  stepped_.fill(false);
  chips_connected_ = 0;
}

void Driver::ReleaseInterrupts() {
  for (uint32_t i = 0; i < 3; ++i) {
    if (irq_handle_[i] == 0) continue;
    // Only a line obtained by the first ConnectIrq call, with options 0, is masked; one from the
    // fallback call is released without masking.
    if (irq_options_[i] == 0) p_.MaskIrq(irq_handle_[i]);
    p_.ReleaseIrq(irq_handle_[i]);
    Print("IoDisConnectInterrupt : %d, PINTROBJ : %X", i, irq_handle_[i]);
    irq_handle_[i] = 0;
  }
}

void Driver::IoConnectInterrupt() {
  // A second connect would lose track of what the first one holds: release first.
  if (running_ || chips_connected_ != 0) IoDisConnectInterrupt();
  running_ = false;
  ClearInterruptState();
  poll_handle_ = 0;
  // 255 is neither 0 nor 1, so the first poll restarts every debounce count instead of continuing
  // from old samples.
  loss_history_.fill(255);
  input_history_.fill(255);
  const uint32_t chips = block_.u8(off::kChipEntries);
  if (chips > 3) {  // chip 3 has no handler
    Print("IoConnectInterrupt FAIL : CHIPS %d \n", chips);
    block_.set_u32(off::kResult, 0);
    return;
  }
  bool all = true;
  for (uint32_t i = 0; i < chips; ++i) {
    const uint32_t irq = block_.u8(off::kChipEntries + 8 * i + 3);
    auto handler = [this, i](uint32_t handle) { return ChipIrqHandler(i, handle); };
    uint32_t options = 0;
    uint32_t handle = p_.ConnectIrq(irq, false, handler);
    if (handle == 0) {
      options = 0x22;
      handle = p_.ConnectIrq(irq, true, handler);
    }
    if (handle == 0) {
      // One failure gives up the chips connected so far as well. The poll timer below is still
      // started, and kResult stays 0 to tell the client.
      ReleaseInterrupts();
      ClearInterruptState();
      block_.set_u32(off::kResult, 0);
      Print("IoConnectInterrupt FAIL : %d \n", i);
      all = false;
      break;
    }
    // Stored before UnmaskIrq because ChipIrqHandler turns away a handle that differs from this
    // entry.
    irq_handle_[i] = handle;
    irq_options_[i] = options;
    chips_connected_ = i + 1;
    p_.UnmaskIrq(handle);
    Print("IoConnectInterrupt SUCCESS : %d \n", i);
  }
  poll_handle_ = p_.SetTimeout(33, [this] { PollTimerCallback(); });
  running_ = true;
  block_.set_u32(off::kDebiFailures, 0);
  block_.set_u32(off::kI2cFailures, 0);
  if (all) block_.set_u32(off::kResult, 1);
}

void Driver::IoDisConnectInterrupt() {
  // Cleared first, so a poll callback that starts during the teardown returns without arming the
  // timer again.
  running_ = false;
  ReleaseInterrupts();
  if (poll_handle_ != 0) p_.CancelTimeout(poll_handle_);
  poll_handle_ = 0;
  ClearInterruptState();
}

bool Driver::ChipIrqHandler(uint32_t chip, uint32_t handle) {
  if (chip > 2 || handle == 0 || handle != irq_handle_[chip]) return false;
  // Chip 2 has two status bits of interest, the others four. With none of them set the interrupt
  // is not claimed and nothing is acknowledged.
  const uint32_t bits = ReadRegister(chip, reg::kIrqStatus) & (chip == 2 ? 0x18 : 0x78);
  if (bits == 0) return false;
  const uint32_t t = static_cast<uint32_t>(p_.NowMs());
  const uint32_t type = BoardType();
  auto step = [&](uint32_t d) {
    if (d >= kDecoders) return;
    // Counted even if CameraSwitchStep then ignores the interrupt; this count is what lets it
    // notice a gap.
    const uint32_t n = irq_count_[d]++;
    CameraSwitchStep(d, t, n);
  };
  if (chip == 2) {
    if (bits & 0x08) OsdRefresh();
  } else if (chip == 0 && type == 1) {
    if (bits & 0x08) OsdRefresh();
    if (bits & 0x10) step(0);
  } else {
    uint32_t decoders[4];
    for (uint32_t pin = 0; pin < 4; ++pin) {
      // On type 2 chip 1 carries decoders 4 to 7, otherwise its first pin is decoder 2, in line
      // with FrameWiring.
      decoders[pin] = chip == 0 ? pin : (type == 2 ? 4 + pin : 2 + pin);
    }
    auto slow = [&](uint32_t d) {
      const uint8_t s = block_.u8(SharedBlock::Decoder(d) + off::dec::kState);
      // In these two states a step may switch cameras, with many register writes. Such decoders
      // wait until the others have been served, so that a DMA start or second pass is not held up
      // by them.
      return s == kStateCapturing || s == kStateSwitch;
    };
    bool deferred[4] = {};
    for (uint32_t pin = 0; pin < 4; ++pin) {
      if (!(bits & (0x08u << pin))) continue;
      if (slow(decoders[pin])) {
        deferred[pin] = true;
      } else {
        step(decoders[pin]);
      }
    }
    for (uint32_t pin = 0; pin < 4; ++pin) {
      if (deferred[pin]) step(decoders[pin]);
    }
  }
  for (uint32_t bit = 0x08; bit <= 0x40; bit <<= 1) {
    // Only bits seen on entry are acknowledged, one write each: 0x28 gives writes of 0x08 and
    // 0x20. A different bit raised meanwhile stays pending.
    if (bits & bit) WriteRegister(chip, reg::kIrqStatus, bit);
  }
  p_.EndOfInterrupt(handle);
  return true;
}

void Driver::SetState(uint32_t d, uint8_t state) {
  const uint32_t rec = SharedBlock::Decoder(d);
  block_.set_u8(rec + off::dec::kPrevState, block_.u8(rec + off::dec::kState));
  block_.set_u8(rec + off::dec::kState, state);
}

void Driver::CameraSwitchStep(uint32_t d, uint32_t t, uint32_t n) {
  // An interrupt within 5 ms of the last step is ignored; the unsigned difference stays right when
  // t wraps. last_accepted_ is not moved, so if 7 was accepted and 8 ignored, 9 counts as missed.
  // stepped_ keeps the first interrupt from being compared with a time never set.
  if (stepped_[d] && t - last_step_ms_[d] <= 5) return;
  stepped_[d] = true;
  last_step_ms_[d] = t;
  const uint32_t rec = SharedBlock::Decoder(d);
  const uint32_t k = Camera(d);
  // The client can write this byte too; the remainder keeps the index within the three sets.
  const uint32_t s = block_.u8(SharedBlock::Camera(k) + off::cam::kCurrentSet) % 3;
  const bool missed = n != last_accepted_[d] + 1;
  auto lost = [&](uint32_t cam) { return block_.u8(SharedBlock::Camera(cam) + off::cam::kLost) != 0; };
  auto two_pass = [&](uint32_t cam) {
    return block_.u8(SharedBlock::Camera(cam) + off::cam::kTwoPass) == 1;
  };
  switch (block_.u8(rec + off::dec::kState)) {
    case kStateStart:
      ResetDecoderAndCamera(d, k);
      SetState(d, kStateSwitch);
      break;
    case kStateSwitch:
      if (SwitchToNextCamera(d, k, t)) SetState(d, kStateWait);
      break;
    case kStateWait:
      if (lost(k)) {
        SetState(d, kStateSwitch);
      } else if (StartDmaAfterLock(d, k, t)) {
        SetState(d, two_pass(k) ? kStateFirstPass : kStateCapturing);
      }
      break;
    case kStateFirstPass:
      if (missed) {
        // After a gap it is no longer known which field is arriving, so the capture is dropped and
        // the same camera goes back to waiting.
        DisableVideoDma(d);
        SetState(d, kStateWait);
      } else {
        ReprogramDmaSet(d, k, s);
        SetState(d, kStateCapturing);
      }
      break;
    case kStateCapturing:
      if (missed) {
        DisableVideoDma(d);
        SetState(d, kStateWait);
        break;
      }
      // k and s were read before the switch below, so the frame is credited to the camera and set
      // that captured it.
      CompleteFrame(d, k, s, t, n);
      SetState(d, kStateSwitch);
      if (SwitchToNextCamera(d, k, t)) {
        SetState(d, kStateWait);
        // A fixed decoder tries to start its next two-pass frame in this same interrupt. The
        // switch time was just set to t, so the elapsed time is 0 and StartDmaAfterLock can pass
        // only with a dwell of 0; otherwise the state stays at wait.
        if (block_.u8(rec + off::dec::kFixed) == 1 && two_pass(k)) {
          if (lost(k)) {
            SetState(d, kStateSwitch);
          } else if (StartDmaAfterLock(d, k, t)) {
            SetState(d, kStateFirstPass);
          }
        }
      }
      break;
    default:
      break;
  }
  last_accepted_[d] = n;
}

bool Driver::NextCameraInSequence(uint32_t d, uint32_t* camera, uint32_t* set) {
  const uint32_t rec = SharedBlock::Decoder(d);
  uint32_t entry = kEmptyEntry;
  // After 101 entries without an enabled camera the last one read is taken.
  for (int i = 0; i < 101; ++i) {
    const uint32_t pos = (block_.u8(rec + off::dec::kPosition) + 1u) % kSequenceLength;
    // Stored before the entry is judged, so after a lost camera the next call carries on with the
    // following entry instead of stopping at the same one.
    block_.set_u8(rec + off::dec::kPosition, static_cast<uint8_t>(pos));
    entry = block_.u8(rec + off::dec::kSequence + pos);
    if (entry > 15) return false;  // the empty marker, or anything that is not a camera
    const uint32_t c = SharedBlock::Camera(entry);
    if (block_.u8(c + off::cam::kEnabled) == 0) continue;
    if (block_.u8(c + off::cam::kLost) != 0) return false;
    break;
  }
  const uint32_t c = SharedBlock::Camera(entry);
  // Takes the set after the current one and steps over the one the reader holds. With current 1
  // and reader 2 the result is 0; three sets always leave one that is neither.
  uint32_t s = (block_.u8(c + off::cam::kCurrentSet) % 3 + 1) % 3;
  if (block_.u8(c + off::cam::kReaderHolds) != 0 && s == block_.u8(c + off::cam::kReaderSet)) {
    s = (s + 1) % 3;
  }
  *camera = entry;
  *set = s;
  return true;
}

// The fields are copied into v once, and both the check and the later programming use the copies,
// so a client write in between cannot slip past the check. v is filled even on false.
bool Driver::DmaSetValues(uint32_t k, uint32_t s, bool second, uint32_t v[6]) {
  const uint32_t set = SharedBlock::DmaSet(k, s);
  const uint32_t base = block_.u32(set + (second ? off::dma::kSecondBase : off::dma::kFirstBase));
  v[0] = base;
  v[1] = base;
  v[2] = block_.u32(set + off::dma::kProtection);
  v[3] = block_.u32(set + off::dma::kPitch);
  v[4] = block_.u32(set + off::dma::kBasePage);
  v[5] = block_.u32(set + off::dma::kLinesBytes);
  // The buffer addresses come from the client: aim the DMA only at memory
  // that was registered for it, and only within it.
  if ((v[5] >> 16) == 0 || (v[5] & 0xFFFF) == 0) return false;
  return DmaWithinMemory(base, v[3], v[5]);
}

// The DMA values are checked before any decoder register is touched. The camera, set and switch
// time are recorded only after the hardware accepted the change; until then the decoder stays in
// the switch state and the next interrupt tries again.
uint32_t Driver::SwitchToNextCamera(uint32_t d, uint32_t k, uint32_t t) {
  uint32_t next, set;
  if (!NextCameraInSequence(d, &next, &set)) return 0;
  uint32_t v[6];
  if (!DmaSetValues(next, set, false, v)) {
    Print("%02dAD : CAM %d DMA SET %d REFUSED \n", d, next, set);
    return 0;
  }
  const uint32_t rec = SharedBlock::Decoder(d);
  // A fixed decoder, or one with at most one live camera, skips the multiplexer and reset as long
  // as the shadow already names next. After a failed multiplexer write the shadow is 30, which
  // forces the full switch.
  const bool full = !(block_.u8(rec + off::dec::kFixed) == 1 || CountLiveCameras(d) <= 1) ||
                    next != mux_shadow_[d];
  const uint32_t ok = full ? SwitchDecoderInput(d, k, next) : ApplyCameraSettings(d, next, false);
  if (!ok) return 0;
  ProgramVideoDma(d, v, false);
  block_.set_u8(SharedBlock::Camera(next) + off::cam::kCurrentSet, static_cast<uint8_t>(set));
  block_.set_u8(rec + off::dec::kCamera, static_cast<uint8_t>(next));
  block_.set_u32(rec + off::dec::kSwitchTime, t);
  return 1;
}

// A result of 0 means not yet: the caller stays in the wait state and asks again on a later
// interrupt.
uint32_t Driver::StartDmaAfterLock(uint32_t d, uint32_t k, uint32_t t) {
  const uint32_t rec = SharedBlock::Decoder(d);
  const uint32_t since = t - block_.u32(rec + off::dec::kSwitchTime);
  // A decoder that is not fixed waits at least 10 ms even with a shorter dwell; a dwell of 40
  // makes both kinds wait 40 ms.
  if (block_.u8(rec + off::dec::kFixed) != 1 && since < 10) return 0;
  if (since < block_.u16(rec + off::dec::kDwell)) return 0;
  DecoderSelect(d);
  const uint32_t status = DecoderReadReg(0x01);
  DecoderDeselect(d);
  if (status == 0xFFFFFFFF) {
    Print("%02dAD : H LOCK CHECK ERROR , before DMA START \n", d);
    return 0;
  }
  // Needs bit 6 set and bit 7 clear: 0x45 passes, 0xC5 and 0x05 do not.
  if ((status & 0xC0) != 0x40) {
    Print("%02dAD : H LOCK CHECK , UNLOCK CHECKING... : %02X \n", d, status);
    return 0;
  }
  // DMA starts only while the field bit is 0. A failed read returns 255 and so also waits.
  if (FIELD_CHK(k) != 0) return 0;
  EnableVideoDma(d);
  block_.set_u8(SharedBlock::Camera(k) + off::cam::kDmaRunning, 1);
  return 1;
}

uint32_t Driver::FIELD_CHK(uint32_t k) {
  const uint32_t type = BoardType();
  uint32_t r;
  if (type <= 1) {
    r = k < 8 ? 0xE2 : 0xEE;
  } else if (type == 2) {
    r = 0xF0;
  } else {
    r = 0xFE;
  }
  const uint32_t v = DebiRead(r);
  if (v == 0xFFFFFFFF) {
    Print("FIELD_CHK(%04X)==> ERROR \r\n", r);
    return 255;
  }
  // Camera 5 is bit 5 up to type 2, bit 1 on type 3 and bit 3 on type 4.
  uint32_t bit;
  if (type <= 2) {
    bit = k & 7;
  } else if (type == 3) {
    bit = k & 3;
  } else {
    bit = (k & 1) + 2;
  }
  return (v >> bit) & 1;
}

// Points the DMA at the second base of the set already in use, so both passes of a frame end up in
// one set.
void Driver::ReprogramDmaSet(uint32_t d, uint32_t k, uint32_t s) {
  uint32_t v[6];
  if (DmaSetValues(k, s, true, v)) ProgramVideoDma(d, v, false);
}

void Driver::CompleteFrame(uint32_t d, uint32_t k, uint32_t s, uint32_t t, uint32_t n) {
  // The DMA is stopped before the set is announced, and the stamp is written before kLastSet, so a
  // client that follows kLastSet finds this frame's stamp there.
  DisableVideoDma(d);
  const uint32_t c = SharedBlock::Camera(k);
  block_.set_u8(c + off::cam::kDmaRunning, 0);
  block_.set_u32(SharedBlock::DmaSet(k, s) + off::dma::kStamp, n);
  block_.set_u8(c + off::cam::kLastSet, static_cast<uint8_t>(s));
  if (block_.u8(c + off::cam::kSignalFlag) != 0) {
    // Replacing an undelivered pulse leaves at most one per camera, however fast frames complete.
    if (pending_event_[k] != 0) p_.CancelTimeout(pending_event_[k]);
    pending_event_[k] = p_.ScheduleEvent([this, k] { PulseFrameEvent(k); });
  }
  MeasureFrameRate(k, t);
}

void Driver::PulseFrameEvent(uint32_t k) {
  // A zero handle means the pulse was withdrawn after it had been scheduled.
  if (pending_event_[k] == 0) return;
  const uint32_t c = SharedBlock::Camera(k);
  if (block_.u32(c + off::cam::kEventPresent) != 0) p_.PulseEvent(block_.u32(c + off::cam::kEventHandle));
  pending_event_[k] = 0;
}

void Driver::MeasureFrameRate(uint32_t k, uint32_t t) {
  const uint32_t c = SharedBlock::Camera(k);
  const uint8_t count = static_cast<uint8_t>(block_.u8(c + off::cam::kFrameCount) + 1);
  block_.set_u8(c + off::cam::kFrameCount, count);
  if (count == 1) {
    block_.set_u32(c + off::cam::kWindowStart, t);
    return;
  }
  const uint32_t elapsed = t - block_.u32(c + off::cam::kWindowStart);
  if (elapsed < 1000) return;
  // Tenths of a millisecond per frame; the first frame only opens the window, hence count - 1.
  // With 26 frames in 1000 ms this is 10000 / 25 = 400, and the stored rate is 250, tenths of a
  // frame per second.
  const uint32_t per_frame = (elapsed * 10) / (count - 1u);
  block_.set_u16(c + off::cam::kFrameRate, static_cast<uint16_t>(per_frame ? 100000 / per_frame : 0));
  // The frame that closes a window also opens the next, so no interval is lost between them.
  block_.set_u8(c + off::cam::kFrameCount, 1);
  block_.set_u32(c + off::cam::kWindowStart, t);
}

void Driver::ResetChannelState() {
  // Comes first because it makes the shadows unknown; otherwise SetMuxInput below could return
  // without writing.
  MuxInit();
  const uint32_t count = block_.u8(off::kDecoderCount) > kDecoders ? kDecoders
                                                                   : block_.u8(off::kDecoderCount);
  const uint32_t type = BoardType();
  for (uint32_t d = 0; d < kDecoders; ++d) {
    irq_count_[d] = 0;
    last_accepted_[d] = 0;
    last_step_ms_[d] = 0;
    stepped_[d] = false;
    // The driver's own counters are cleared for all eight decoders, but shared records beyond the
    // client's count are left untouched.
    if (d >= count) continue;
    const uint32_t rec = SharedBlock::Decoder(d);
    // A current camera outside 0-15 would index past the camera records.
    if (block_.u8(rec + off::dec::kCamera) > 15) block_.set_u8(rec + off::dec::kCamera, d & 15);
    // On type 2 SetMuxInput may write a register of the decoder itself, which must be selected for
    // that.
    if (type == 2) DecoderSelect(d);
    SetMuxInput(d, Camera(d));
    if (type == 2) DecoderDeselect(d);
    // NextCameraInSequence advances before it reads, so the first entry used after a reset is
    // number 1.
    block_.set_u8(rec + off::dec::kPosition, 0);
    block_.set_u8(rec + off::dec::kState, kStateStart);
  }
  for (uint32_t k = 0; k < kCameras; ++k) {
    const uint32_t c = SharedBlock::Camera(k);
    if (block_.u32(c + off::cam::kEventPresent) != 0) p_.ResetEvent(block_.u32(c + off::cam::kEventHandle));
    if (pending_event_[k] != 0) p_.CancelTimeout(pending_event_[k]);
    pending_event_[k] = 0;
    block_.set_u8(c + off::cam::kFrameCount, 0);
    for (int s = 0; s < 3; ++s) block_.set_u32(SharedBlock::DmaSet(k, s) + off::dma::kStamp, 0);
  }
}

}  // namespace velmar2d

