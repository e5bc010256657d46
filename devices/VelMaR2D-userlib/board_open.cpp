// Opening a board: the driver and its shared block, the FPGA image, the
// cameras' buffers and sequences, interrupts, and closing it again.
#include "capture_board.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "fpga_image.h"

namespace velmar2d_userlib {

using velmar2d::SharedBlock;
namespace off = velmar2d::off;
using Guard = velmar2d::GuardHold;

namespace {

// Decoder defaults: brightness, contrast, sharpness, hue, saturation U, saturation V.
constexpr uint8_t kDefaultValues[6] = {0x00, 0x64, 0x11, 0x00, 0x80, 0x80};

}  // namespace

// Builds a new session for one found board: opens the driver, maps the shared block, describes the
// bridges and loads the FPGA. The session is published only at the end, so an early return leaves
// nothing half open; dropping the local pointer then runs the destructor, which releases the
// driver. Search has to come first, and Open must later name the same index.
uint32_t CaptureBoard::DetailInfo(uint32_t index, uint32_t* record) {
  std::unique_lock<std::mutex> g(mu_);
  if (!searched_ || index >= found_.size() || !platform_) return kErr31;
  if (session_) {
    // Close locks mu_ itself and std::mutex is not recursive, so the lock is let go around the
    // call.
    g.unlock();
    Close();
    g.lock();
  }
  auto s = std::make_shared<Session>();
  s->platform = platform_;
  s->board = found_[index];
  s->info = velmar2d::FindModel(s->board.model);
  s->driver = std::make_unique<velmar2d::Driver>(*s->platform);
  uint32_t address = 0;
  s->driver->DeviceIoControl(velmar2d::kOpen, nullptr, 0, nullptr, 0);
  if (!s->driver->DeviceIoControl(velmar2d::kMapBlock, nullptr, 0, &address, sizeof address)) return kErr32;
  s->block = s->driver->MapBlock(address);
  if (s->block == nullptr) return kErr32;
  SharedBlock& b = *s->block;
  s->driver->DeviceIoControl(velmar2d::kWriteVersion, nullptr, 0, nullptr, 0);
  if (b.u32(off::kTag) != velmar2d::kBlockTag || b.u32(off::kSize) != velmar2d::kBlockSize ||
      b.u32(off::kVersion) != velmar2d::kDriverVersion) {
    return kErr33;
  }
  b.set_u8(off::kBoardType, s->info->driver_type);
  // An entry is 8 bytes, with the interrupt line in byte 3 and the register window in bytes 4 to
  // 7: bridge 2 lands at offsets 19 and 20 to 23. Bridges the board lacks keep the zeros from
  // FoundBoard.
  for (uint32_t i = 0; i < 4; ++i) {
    b.set_u8(off::kChipEntries + 8 * i + 3, static_cast<uint8_t>(s->board.irqs[i]));
    b.set_u32(off::kChipEntries + 8 * i + 4, s->board.windows[i]);
  }
  b.set_u8(off::kChipEntries, s->info->irq_chips);
  s->driver->DeviceIoControl(velmar2d::kSetRegisterWindows, nullptr, 0, nullptr, 0);
  const std::vector<uint8_t> image = velmar2d::BuildFpgaImage(s->board.model);
  {
    std::lock_guard<std::mutex> c(s->command_mu);
    b.set_u8(off::kSubOp, velmar2d::kFpgaConfigure);
    b.set_u32(off::kFpgaLength, static_cast<uint32_t>(image.size()));
    // Cleared beforehand, so a 1 left from earlier cannot pass for a successful load.
    b.set_u32(off::kResult, 0);
    s->driver->DeviceIoControl(velmar2d::kFpgaLoad, image.data(), static_cast<uint32_t>(image.size()),
                               nullptr, 0);
    if (b.u32(off::kResult) != 1) return kErr34;
  }
  if (record) {
    // Words 6 to 9 get no value below and stay zero.
    std::memset(record, 0, 10 * sizeof(uint32_t));
    record[0] = s->info->tv_out ? 64 : 0;
    record[1] = 2;  // 16 channels
    record[2] = s->board.model;
    record[3] = s->info->decoders;
    record[4] = velmar2d::kDriverVersion;
    record[5] = s->info->bridges;
  }
  detailed_ = static_cast<int>(index);
  session_ = s;
  return kOk;
}

// Lays out buffers, DMA descriptors and camera sequences for the session DetailInfo made. It works
// on its own shared pointer after releasing mu_, so a concurrent Close cannot destroy the session
// under it. Init has to follow before the interrupt is connected.
uint32_t CaptureBoard::Open(uint32_t ntsc, uint32_t index, const uint32_t* formats) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!searched_) return kErr31;
    if (detailed_ < 0 || static_cast<uint32_t>(detailed_) != index || !session_) return kErr32;
    s = session_;
  }
  if (!s->driver || !s->block) return kErr33;
  SharedBlock& b = *s->block;
  if (b.u32(off::kVersion) != velmar2d::kDriverVersion) return kErr34;
  if (s->initialised) {  // opened again (another standard): stop what runs first
    // Capture and interrupt stop before the loop below unmaps and resizes the buffers they use.
    // Clearing initialised makes the next Init connect the interrupt again instead of returning
    // early.
    TransferOff();
    s->driver->DeviceIoControl(velmar2d::kDisconnectInterrupt, nullptr, 0, nullptr, 0);
    s->initialised = false;
  }
  const uint32_t step = s->info->camera_step;
  for (uint32_t j = 0; j < velmar2d::kCameras; ++j) {
    Camera& c = s->cameras[j];
    // Unmapping precedes assign, which may move a vector's storage and leave the old bus address
    // pointing at freed memory. Zero means unmapped, and ReleaseMemory relies on that too.
    for (uint32_t& bus : c.bus) {
      if (bus) s->platform->UnmapDmaMemory(bus);
      bus = 0;
    }
    const uint32_t f = formats ? formats[j] : 0;
    // A null format list or an unknown value such as 7 counts as off.
    c.enabled = f == kFormatFull || f == kFormatHalfHeight || f == kFormatHalfSize;
    c.width = !c.enabled ? 0 : (f == kFormatHalfSize ? 352 : 704);
    c.height = !c.enabled ? 0 : (f == kFormatFull ? (ntsc ? 480 : 576) : (ntsc ? 240 : 288));
    const bool two_pass = f == kFormatFull;  // both fields, one after the other
    const uint32_t rec = SharedBlock::Camera(j);
    b.set_u8(rec + off::cam::kEnabled, c.enabled ? 1 : 0);
    b.set_u8(rec + off::cam::kLost, 0);
    b.set_u16(rec + off::cam::kWidth, static_cast<uint16_t>(c.width));
    b.set_u8(rec + off::cam::kTwoPass, two_pass ? 1 : 0);
    // Each Open restores the defaults and flags all six values as changed, so earlier Colour
    // settings do not survive a reopening.
    for (int i = 0; i < 6; ++i) {
      b.set_u8(rec + off::cam::kDecoderValues + i, kDefaultValues[i]);
      b.set_u8(rec + off::cam::kChangeFlags + i, 1);
    }
    b.set_u8(rec + off::cam::kDmaRunning, 0);
    b.set_u8(rec + off::cam::kCurrentSet, 0);
    b.set_u8(rec + off::cam::kReaderHolds, 0);
    b.set_u8(rec + off::cam::kLastSet, 0);
    c.delivered_set = -1;
    c.delivered_stamp = 0;
    const uint32_t bytes = c.width * c.height * 2;
    for (int set = 0; set < 3; ++set) {
      const uint32_t d = SharedBlock::DmaSet(j, set);
      // Zeroed for disabled cameras as well, so no bus address from an earlier format stays in the
      // block.
      for (uint32_t w = 0; w < 7; ++w) b.set_u32(d + 4 * w, 0);
      if (!c.enabled) {
        c.buffers[set].clear();
        continue;
      }
      try {
        c.buffers[set].assign(bytes, 0);
      } catch (const std::bad_alloc&) {
        return kErr35;
      }
      c.bus[set] = s->platform->MapDmaMemory(c.buffers[set].data(), bytes);
      if (c.bus[set] == 0) return kErr36;
      // Two-pass capture interleaves the fields in one picture. For 704 x 480 a line is 1408
      // bytes: the second field starts 1408 bytes in, the pitch is 2816, and the last word holds
      // 240 lines in its upper half and 1408 in its lower half. With one pass both bases are equal
      // and the pitch is a single line.
      const uint32_t line = c.width * 2;
      b.set_u32(d + velmar2d::off::dma::kFirstBase, c.bus[set]);
      b.set_u32(d + velmar2d::off::dma::kSecondBase, c.bus[set] + (two_pass ? line : 0));
      b.set_u32(d + velmar2d::off::dma::kProtection, c.bus[set] + bytes);
      b.set_u32(d + velmar2d::off::dma::kPitch, two_pass ? 2 * line : line);
      b.set_u32(d + velmar2d::off::dma::kBasePage, 0);
      b.set_u32(d + velmar2d::off::dma::kLinesBytes, (two_pass ? c.height / 2 : c.height) << 16 | line);
    }
    // Created once and reused when the board is opened again; disabled cameras get one too.
    if (c.event == 0) c.event = s->platform->CreateEvent();
    if (c.event == 0) return kErr35;
    b.set_u8(rec + off::cam::kSignalFlag, 1);
    b.set_u32(rec + off::cam::kEventHandle, c.event);
    b.set_u32(rec + off::cam::kEventPresent, 1);
  }
  b.set_u8(off::kDecoderCount, s->info->decoders);
  for (uint32_t d = 0; d < s->info->decoders; ++d) {
    const uint32_t rec = SharedBlock::Decoder(d);
    b.set_u8(rec + off::dec::kKind, '3');
    b.set_u8(rec + off::dec::kCamera, static_cast<uint8_t>(d));
    b.set_u8(rec + off::dec::kFixed, 0);
    b.set_u8(rec + off::dec::kPosition, 0);
    b.set_u16(rec + off::dec::kDwell, 0);
    std::vector<std::pair<uint8_t, uint32_t>> shares;
    // Decoder d serves cameras d, d + step and so on, and the enabled ones share its time equally.
    // Three of them get 100 / 3 = 33 each, which leaves one empty entry. The division is reached
    // only for an enabled camera, so the count is never zero there.
    uint32_t enabled = 0;
    for (uint32_t j = d; j < 16; j += step) enabled += s->cameras[j].enabled;
    for (uint32_t j = d; j < 16; j += step) {
      if (s->cameras[j].enabled) shares.emplace_back(static_cast<uint8_t>(j), 100 / enabled);
    }
    WriteSequence(*s, d, BuildSequence(shares));
  }
  // Set last, because Command and the controls refuse work until it is true.
  s->opened = true;
  return kOk;
}

// Connects the interrupt of an opened board, once: a repeated call returns kOk without touching
// the driver. The family list keeps one model family's functions from starting another family's
// board.
uint32_t CaptureBoard::Init(const std::vector<uint32_t>& family) {
  auto s = Current();
  if (!s || !s->opened) return kErr31;
  if (std::find(family.begin(), family.end(), s->board.model) == family.end()) return kErr32;
  SharedBlock& b = *s->block;
  if (s->initialised) return kOk;
  s->Command(velmar2d::kDebiSetup, 0, 0, 0, 1);  // bound the I2C waits by the board's counter
  s->driver->DeviceIoControl(velmar2d::kResetChannelState, nullptr, 0, nullptr, 0);
  if (s->alarm_event == 0) s->alarm_event = s->platform->CreateEvent();
  if (s->alarm_event == 0) return kErr35;
  b.set_u32(off::kAlarmEvent, s->alarm_event);
  b.set_u32(off::kResult, 0);
  s->driver->DeviceIoControl(velmar2d::kConnectInterrupt, nullptr, 0, nullptr, 0);
  if (b.u32(off::kResult) != 1) {
    // Undoes a partial connection. The alarm event is kept, so a retry does not create a second
    // one.
    s->driver->DeviceIoControl(velmar2d::kDisconnectInterrupt, nullptr, 0, nullptr, 0);
    return kErr34;
  }
  if (s->info->osd) s->Command(velmar2d::kOsdCommand, velmar2d::kOsdClearAll, 0, 0, 0);
  s->initialised = true;
  return kOk;
}

// Moving the pointer out under mu_ lets only one caller tear a session down; a second finds null
// and leaves, without clearing the retired pictures.
void CaptureBoard::Close() {
  std::shared_ptr<Session> s;
  {
    std::lock_guard<std::mutex> g(mu_);
    s = std::move(session_);
    detailed_ = -1;
  }
  if (!s) return;
  // Capture stops before waiters are woken and long before the buffers are unmapped, so no DMA is
  // aimed at released memory.
  if (s->capturing) StopCapture(*s);
  for (Camera& c : s->cameras) s->platform->WakeWaiters(c.event);
  if (s->initialised) s->driver->DeviceIoControl(velmar2d::kDisconnectInterrupt, nullptr, 0, nullptr, 0);
  s->initialised = false;
  s->opened = false;
  std::lock_guard<std::mutex> g(mu_);
  // Another thread may be inside a call with this session: the driver and its
  // block stay until the last one lets go; the flags above refuse new work.
  {
    // Waits for a command already running. Command tests opened under this same lock, so later
    // ones return 0.
    std::lock_guard<std::mutex> c(s->command_mu);
    s->ReleaseMemory();
  }
  // A capture thread may still read its last picture: keep the memory until
  // the next close.
  retired_.clear();
  Guard guard(*s->platform);
  // Moving a vector hands over its storage without copying, so picture addresses given out earlier
  // stay valid.
  for (Camera& c : s->cameras) {
    for (auto& buffer : c.buffers) retired_.push_back(std::move(buffer));
  }
}

}  // namespace velmar2d_userlib
