// The library engine itself: the process's instance, the open driver's
// command path, camera sequences and the plain board controls.
#include "capture_board.h"

#include <algorithm>

namespace velmar2d_userlib {

using velmar2d::SharedBlock;
namespace off = velmar2d::off;
using Guard = velmar2d::GuardHold;

// Turns camera shares into time slots and passes simple controls to the open board through the
// shared block. A control takes its own reference from Current, checks the session's flags, then
// either edits the block under the platform guard or sends a command under command_mu. That
// reference keeps the session alive if another thread closes the board meanwhile. The order is
// search, detail, open, init: most controls need opened, while the signal readers need
// initialised.
std::vector<uint8_t> BuildSequence(const std::vector<std::pair<uint8_t, uint32_t>>& camera_shares) {
  std::vector<std::pair<uint8_t, uint32_t>> items;
  uint64_t sum = 0;  // shares come from the caller: wide enough that no sum or product wraps
  for (const auto& [camera, share] : camera_shares) {
    if (share > 0 && camera < 16) items.emplace_back(camera, share), sum += share;
  }
  if (sum > 100) {  // more than the whole: scale down, keeping every camera in
    uint32_t scaled = 0;
    for (auto& it : items) {
      // The floor of 1 can push the total past 100: shares 1000, 1 and 1 become 99, 1 and 1. The
      // loop below then takes one off the first, giving 98, 1 and 1.
      it.second = static_cast<uint32_t>(std::max<uint64_t>(1, uint64_t{it.second} * 100 / sum));
      scaled += it.second;
    }
    for (size_t i = 0; scaled > 100 && i < items.size(); i = (i + 1) % items.size()) {
      if (items[i].second > 1) --items[i].second, --scaled;
    }
    sum = scaled;
  }
  // The filler brings the weights to exactly 100. With no usable camera it weighs 100 and the
  // whole sequence is empty.
  items.emplace_back(velmar2d::kEmptyEntry, static_cast<uint32_t>(100 - sum));
  // Smooth weighted round robin: exact counts, evenly spread.
  std::vector<int64_t> credit(items.size(), 0);
  std::vector<uint8_t> sequence;
  for (int pos = 0; pos < velmar2d::kSequenceLength; ++pos) {
    // Every entry earns its share and the richest pays 100, ties going to the earlier one. Shares
    // 75 and 25 repeat as first, first, second, first. An entry of weight 0 is never picked, since
    // some other credit is positive.
    size_t best = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      credit[i] += items[i].second;
      if (credit[i] > credit[best]) best = i;
    }
    credit[best] -= 100;
    sequence.push_back(items[best].first);
  }
  return sequence;
}

CaptureBoard& CaptureBoard::Instance() {
  static CaptureBoard board;
  return board;
}

CaptureBoard::Session::~Session() { Shutdown(); }

// The driver goes first, so nothing uses the buffers when they are unmapped. After a Close the
// memory is already released and the zeroed bus addresses prevent a second unmapping.
void CaptureBoard::Session::Shutdown() {
  if (!platform) return;
  driver.reset();  // releases interrupts and the poll
  ReleaseMemory();
}

void CaptureBoard::Session::ReleaseMemory() {
  for (Camera& c : cameras) {
    for (uint32_t& bus : c.bus) {
      if (bus) platform->UnmapDmaMemory(bus);
      bus = 0;
    }
    // Handles are kept (a late waiter may still name one): the platform never
    // hands a closed handle out again and ignores it from now on.
    if (c.event) platform->CloseEvent(c.event);
  }
  if (alarm_event) platform->CloseEvent(alarm_event);
}

// Parameters and result share fixed places in the block, so the lock spans the writes, the call
// and the read of the result. A session that is not opened yields 0, which DebiWrite reports as
// failure.
uint32_t CaptureBoard::Session::Command(uint32_t code, uint8_t sub, uint8_t unit, uint16_t reg,
                                        uint32_t value) {
  std::lock_guard<std::mutex> g(command_mu);
  if (block == nullptr || !opened) return 0;
  block->set_u8(off::kSubOp, sub);
  block->set_u8(off::kUnit, unit);
  block->set_u16(off::kRegister, reg);
  block->set_u32(off::kValue, value);
  driver->DeviceIoControl(code, nullptr, 0, nullptr, 0);
  return block->u32(off::kResult);
}

bool CaptureBoard::Session::DebiWrite(uint16_t address, uint32_t value) {
  return Command(velmar2d::kDebiCommand, velmar2d::kDebiWrite, 0, address, value) == 1;
}

std::shared_ptr<CaptureBoard::Session> CaptureBoard::Current() {
  std::lock_guard<std::mutex> g(mu_);
  return session_;
}

// Dropping platform_ makes the next Search call the new opener; until then DetailInfo returns
// kErr31.
void CaptureBoard::UsePlatform(std::function<std::shared_ptr<velmar2d::DriverPlatform>()> open) {
  std::lock_guard<std::mutex> g(mu_);
  open_ = std::move(open);
  platform_.reset();
}

void CaptureBoard::WriteSequence(Session& s, uint32_t group, const std::vector<uint8_t>& sequence) {
  // Under the guard, so a switch never reads half a sequence.
  Guard g(*s.platform);
  const uint32_t rec = SharedBlock::Decoder(group);
  for (int i = 0; i < velmar2d::kSequenceLength; ++i) {
    s.block->set_u8(rec + off::dec::kSequence + i, sequence[i]);
  }
}

// Only the value 1 fixes the group; 2, for example, clears the flag. Open clears it too.
bool CaptureBoard::SetFixedMode(uint32_t group, uint32_t fixed) {
  auto s = Current();
  if (!s || !s->opened || group >= s->info->decoders) return false;
  Guard g(*s->platform);
  s->block->set_u8(SharedBlock::Decoder(group) + off::dec::kFixed, fixed == 1 ? 1 : 0);
  return true;
}

bool CaptureBoard::GroupCapturing(uint32_t group) {
  auto s = Current();
  return s && s->capturing && group < s->info->decoders;
}

// Share i belongs to camera group + i * step; shares of disabled cameras or numbers past 15 are
// skipped. The new sequence replaces the whole old one.
bool CaptureBoard::SetSlices(uint32_t group, const uint32_t* shares, uint32_t count) {
  auto s = Current();
  if (!s || !s->opened || group >= s->info->decoders || shares == nullptr) return false;
  const uint32_t step = s->info->camera_step;
  std::vector<std::pair<uint8_t, uint32_t>> list;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t camera = group + i * step;
    if (camera < 16 && s->cameras[camera].enabled) list.emplace_back(static_cast<uint8_t>(camera), shares[i]);
  }
  WriteSequence(*s, group, BuildSequence(list));
  return true;
}

// Inverts the lost flag, so 1 means a signal. The array needs room for 16 values.
bool CaptureBoard::CameraSignal(uint32_t* values) {
  auto s = Current();
  if (!s || !s->initialised || values == nullptr) return false;
  for (int j = 0; j < 16; ++j) values[j] = s->block->u8(SharedBlock::Camera(j) + off::cam::kLost) == 0 ? 1 : 0;
  return true;
}

bool CaptureBoard::DigitalIn(uint32_t* values) {
  auto s = Current();
  if (!s || !s->initialised || values == nullptr) return false;
  for (int j = 0; j < 16; ++j) values[j] = s->block->u8(off::kInputs + j) ? 1 : 0;
  return true;
}

// Word 0x0103 sends 0x03 to the low register and 0x01 to the high one; higher bits are dropped.
// The second write is skipped if the first fails.
bool CaptureBoard::DigitalOut(uint32_t word) {
  auto s = Current();
  if (!s || !s->opened) return false;
  return s->DebiWrite(velmar2d::kRelayLowRegister, word & 0xFF) &&
         s->DebiWrite(velmar2d::kRelayHighRegister, (word >> 8) & 0xFF);
}

bool CaptureBoard::Watchdog(uint32_t value) {
  auto s = Current();
  return s && s->opened && s->DebiWrite(velmar2d::kWatchdogRegister, value & 0xFFFF);
}

bool CaptureBoard::TvOut(uint32_t camera) {
  auto s = Current();
  return s && s->opened && s->info->tv_out && camera < 16 && s->DebiWrite(velmar2d::kTvOutRegister, camera);
}

// The value keeps its low 8 bits, so -1 is stored as 255. The guard keeps value and change flag
// together.
bool CaptureBoard::Colour(uint32_t camera, int index, int32_t value) {
  auto s = Current();
  if (!s || !s->opened || camera >= velmar2d::kCameras || index < 0 || index > 5) return false;
  Guard g(*s->platform);
  const uint32_t rec = SharedBlock::Camera(camera);
  s->block->set_u8(rec + off::cam::kDecoderValues + index, static_cast<uint8_t>(value));
  s->block->set_u8(rec + off::cam::kChangeFlags + index, 1);
  return true;
}

}  // namespace velmar2d_userlib
