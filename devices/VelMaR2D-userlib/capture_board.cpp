#include "capture_board.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "fpga_image.h"

namespace velmar2d_userlib {

using velmar2d::SharedBlock;
namespace off = velmar2d::off;

namespace {

constexpr int64_t kLockWaitMs = 2000;  // a camera with no frame for this long answers "timed out"
// Decoder defaults: brightness, contrast, sharpness, hue, saturation U, saturation V.
constexpr uint8_t kDefaultValues[6] = {0x00, 0x64, 0x11, 0x00, 0x80, 0x80};

using Guard = velmar2d::GuardHold;

}  // namespace

std::vector<uint8_t> BuildSequence(const std::vector<std::pair<uint8_t, uint32_t>>& camera_shares) {
  std::vector<std::pair<uint8_t, uint32_t>> items;
  uint64_t sum = 0;  // shares come from the caller: wide enough that no sum or product wraps
  for (const auto& [camera, share] : camera_shares) {
    if (share > 0 && camera < 16) items.emplace_back(camera, share), sum += share;
  }
  if (sum > 100) {  // more than the whole: scale down, keeping every camera in
    uint32_t scaled = 0;
    for (auto& it : items) {
      it.second = static_cast<uint32_t>(std::max<uint64_t>(1, uint64_t{it.second} * 100 / sum));
      scaled += it.second;
    }
    for (size_t i = 0; scaled > 100 && i < items.size(); i = (i + 1) % items.size()) {
      if (items[i].second > 1) --items[i].second, --scaled;
    }
    sum = scaled;
  }
  items.emplace_back(velmar2d::kEmptyEntry, static_cast<uint32_t>(100 - sum));
  // Smooth weighted round robin: exact counts, evenly spread.
  std::vector<int64_t> credit(items.size(), 0);
  std::vector<uint8_t> sequence;
  for (int pos = 0; pos < velmar2d::kSequenceLength; ++pos) {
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
  return Command(velmar2d::kDebiCommand, 1, 0, address, value) == 1;
}

std::shared_ptr<CaptureBoard::Session> CaptureBoard::Current() {
  std::lock_guard<std::mutex> g(mu_);
  return session_;
}

void CaptureBoard::UsePlatform(std::function<std::shared_ptr<velmar2d::DriverPlatform>()> open) {
  std::lock_guard<std::mutex> g(mu_);
  open_ = std::move(open);
  platform_.reset();
}

namespace {

// One configuration register through the PCI configuration ports; the
// platform guard keeps the address and data accesses together.
uint32_t ConfigRead(velmar2d::DriverPlatform& platform, uint32_t bus, uint32_t dev, uint32_t reg) {
  Guard g(platform);
  platform.OutPort32(0xCF8, 0x80000000u | bus << 16 | dev << 11 | (reg & 0xFC));
  return platform.InPort32(0xCFC);
}

}  // namespace

uint32_t CaptureBoard::Search(uint32_t* record) {
  std::shared_ptr<velmar2d::DriverPlatform> platform;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!platform_ && open_) platform_ = open_();
    platform = platform_;
  }
  std::vector<FoundBoard> boards;
  for (uint32_t bus = 0; platform && bus < 4; ++bus) {
    for (uint32_t dev = 0; dev < 32; ++dev) {
      if (ConfigRead(*platform, bus, dev, 0) !=
          (velmar2d::kBridgeVendor | static_cast<uint32_t>(velmar2d::kBridgeDevice) << 16)) {
        continue;
      }
      const uint32_t sub = ConfigRead(*platform, bus, dev, 0x2C);
      if ((sub & 0xFFFF) != velmar2d::kSubsystemVendor) continue;
      const uint32_t id = sub >> 16;
      const uint32_t model = (id >> 4) & 0xF, bridge = id & 0xF;
      if (velmar2d::FindModel(model) == nullptr) continue;
      if (bridge == 0) {
        boards.push_back(FoundBoard{model, {}, {}, 0});
      } else if (boards.empty() || boards.back().model != model || boards.back().bridges != bridge) {
        continue;  // a stray bridge that belongs to no board we know
      }
      if (bridge >= 4) continue;
      FoundBoard& b = boards.back();
      b.windows[bridge] = ConfigRead(*platform, bus, dev, 0x10);
      b.irqs[bridge] = ConfigRead(*platform, bus, dev, 0x3C) & 0xFF;
      b.bridges = bridge + 1;
    }
  }
  // Keep only boards with all their bridges, at most 16.
  std::vector<FoundBoard> complete;
  for (const FoundBoard& b : boards) {
    if (b.bridges == velmar2d::FindModel(b.model)->bridges && complete.size() < 16) complete.push_back(b);
  }
  std::lock_guard<std::mutex> g(mu_);
  found_ = complete;
  searched_ = true;
  if (record) {
    std::memset(record, 0, 17 * sizeof(uint32_t));
    record[0] = static_cast<uint32_t>(found_.size());
    for (size_t i = 0; i < found_.size(); ++i) record[1 + i] = found_[i].model;
  }
  return found_.empty() ? kErr31 : kOk;
}

uint32_t CaptureBoard::DetailInfo(uint32_t index, uint32_t* record) {
  std::unique_lock<std::mutex> g(mu_);
  if (!searched_ || index >= found_.size() || !platform_) return kErr31;
  if (session_) {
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
  for (uint32_t i = 0; i < 4; ++i) {
    b.set_u8(off::kChipEntries + 8 * i + 3, static_cast<uint8_t>(s->board.irqs[i]));
    b.set_u32(off::kChipEntries + 8 * i + 4, s->board.windows[i]);
  }
  b.set_u8(off::kChipEntries, s->info->irq_chips);
  s->driver->DeviceIoControl(velmar2d::kSetRegisterWindows, nullptr, 0, nullptr, 0);
  const std::vector<uint8_t> image = velmar2d::BuildFpgaImage(s->board.model);
  {
    std::lock_guard<std::mutex> c(s->command_mu);
    b.set_u8(off::kSubOp, 4);
    b.set_u32(off::kFpgaLength, static_cast<uint32_t>(image.size()));
    b.set_u32(off::kResult, 0);
    s->driver->DeviceIoControl(velmar2d::kFpgaLoad, image.data(), static_cast<uint32_t>(image.size()),
                               nullptr, 0);
    if (b.u32(off::kResult) != 1) return kErr34;
  }
  if (record) {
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
    TransferOff();
    s->driver->DeviceIoControl(velmar2d::kDisconnectInterrupt, nullptr, 0, nullptr, 0);
    s->initialised = false;
  }
  const uint32_t step = s->info->camera_step;
  for (uint32_t j = 0; j < velmar2d::kCameras; ++j) {
    Camera& c = s->cameras[j];
    for (uint32_t& bus : c.bus) {
      if (bus) s->platform->UnmapDmaMemory(bus);
      bus = 0;
    }
    const uint32_t f = formats ? formats[j] : 0;
    c.enabled = f >= 1 && f <= 3;
    c.width = !c.enabled ? 0 : (f == 3 ? 352 : 704);
    c.height = !c.enabled ? 0 : (f == 1 ? (ntsc ? 480 : 576) : (ntsc ? 240 : 288));
    const bool two_pass = f == 1;
    const uint32_t rec = SharedBlock::Camera(j);
    b.set_u8(rec + off::cam::kEnabled, c.enabled ? 1 : 0);
    b.set_u8(rec + off::cam::kLost, 0);
    b.set_u16(rec + off::cam::kWidth, static_cast<uint16_t>(c.width));
    b.set_u8(rec + off::cam::kTwoPass, two_pass ? 1 : 0);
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
      const uint32_t line = c.width * 2;
      b.set_u32(d + velmar2d::off::dma::kFirstBase, c.bus[set]);
      b.set_u32(d + velmar2d::off::dma::kSecondBase, c.bus[set] + (two_pass ? line : 0));
      b.set_u32(d + velmar2d::off::dma::kProtection, c.bus[set] + bytes);
      b.set_u32(d + velmar2d::off::dma::kPitch, two_pass ? 2 * line : line);
      b.set_u32(d + velmar2d::off::dma::kBasePage, 0);
      b.set_u32(d + velmar2d::off::dma::kLinesBytes, (two_pass ? c.height / 2 : c.height) << 16 | line);
    }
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
    uint32_t enabled = 0;
    for (uint32_t j = d; j < 16; j += step) enabled += s->cameras[j].enabled;
    for (uint32_t j = d; j < 16; j += step) {
      if (s->cameras[j].enabled) shares.emplace_back(static_cast<uint8_t>(j), 100 / enabled);
    }
    WriteSequence(*s, d, BuildSequence(shares));
  }
  s->opened = true;
  return kOk;
}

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
    s->driver->DeviceIoControl(velmar2d::kDisconnectInterrupt, nullptr, 0, nullptr, 0);
    return kErr34;
  }
  if (s->info->osd) s->Command(velmar2d::kOsdCommand, 10, 0, 0, 0);
  s->initialised = true;
  return kOk;
}

void CaptureBoard::Close() {
  std::shared_ptr<Session> s;
  {
    std::lock_guard<std::mutex> g(mu_);
    s = std::move(session_);
    detailed_ = -1;
  }
  if (!s) return;
  if (s->capturing) StopCapture(*s);
  for (Camera& c : s->cameras) s->platform->WakeWaiters(c.event);
  if (s->initialised) s->driver->DeviceIoControl(velmar2d::kDisconnectInterrupt, nullptr, 0, nullptr, 0);
  s->initialised = false;
  s->opened = false;
  std::lock_guard<std::mutex> g(mu_);
  // Another thread may be inside a call with this session: the driver and its
  // block stay until the last one lets go; the flags above refuse new work.
  {
    std::lock_guard<std::mutex> c(s->command_mu);
    s->ReleaseMemory();
  }
  // A capture thread may still read its last picture: keep the memory until
  // the next close.
  retired_.clear();
  Guard guard(*s->platform);
  for (Camera& c : s->cameras) {
    for (auto& buffer : c.buffers) retired_.push_back(std::move(buffer));
  }
}

std::vector<uint32_t> CaptureBoard::FrameIrqUnits(const Session& s) const {
  std::vector<uint32_t> units;
  if (s.info->driver_type == 1) return {1, 0};  // decoder 0's frames on pin 1, OSD on pin 0
  for (uint32_t d = 0; d < s.info->decoders; ++d) units.push_back(d);
  if (s.info->osd) units.push_back(4);  // chip 2 pin 0: the OSD refresh signal
  return units;
}

uint32_t CaptureBoard::TransferOn() {
  auto s = Current();
  if (!s || !s->initialised) return kErr31;
  for (Camera& c : s->cameras) c.cancel = false;
  s->capturing = true;
  for (uint32_t unit : FrameIrqUnits(*s)) s->Command(velmar2d::kRegisterCommand, 7, static_cast<uint8_t>(unit), 0, 0);
  return kOk;
}

void CaptureBoard::StopCapture(Session& s) {
  s.capturing = false;
  for (uint32_t unit : FrameIrqUnits(s)) s.Command(velmar2d::kRegisterCommand, 8, static_cast<uint8_t>(unit), 0, 0);
  for (uint32_t d = 0; d < s.info->decoders; ++d) s.Command(velmar2d::kRegisterCommand, 6, static_cast<uint8_t>(d), 0, 0);
}

void CaptureBoard::TransferOff() {
  auto s = Current();
  if (!s || !s->initialised) return;
  StopCapture(*s);
  for (Camera& c : s->cameras) s->platform->WakeWaiters(c.event);
}

void CaptureBoard::WriteSequence(Session& s, uint32_t group, const std::vector<uint8_t>& sequence) {
  // Under the guard, so a switch never reads half a sequence.
  Guard g(*s.platform);
  const uint32_t rec = SharedBlock::Decoder(group);
  for (int i = 0; i < velmar2d::kSequenceLength; ++i) {
    s.block->set_u8(rec + off::dec::kSequence + i, sequence[i]);
  }
}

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

bool CaptureBoard::TakeFrame(Session& s, uint32_t camera, uint8_t** picture, uint32_t* stamp) {
  Camera& c = s.cameras[camera];
  SharedBlock& b = *s.block;
  const uint32_t rec = SharedBlock::Camera(camera);
  Guard g(*s.platform);  // the interrupt path stands still while we pick a set
  const int set = b.u8(rec + off::cam::kLastSet) % 3;
  const uint32_t n = b.u32(SharedBlock::DmaSet(camera, set) + velmar2d::off::dma::kStamp);
  if (n == 0 || (set == c.delivered_set && n == c.delivered_stamp)) return false;
  // Never a set a decoder is about to fill or filling.
  for (uint32_t d = 0; d < s.info->decoders; ++d) {
    const uint32_t drec = SharedBlock::Decoder(d);
    const uint8_t state = b.u8(drec + off::dec::kState);
    if (b.u8(drec + off::dec::kCamera) == camera && (state == 32 || state == 16 || state == 8) &&
        b.u8(rec + off::cam::kCurrentSet) % 3 == set) {
      return false;
    }
  }
  b.set_u8(rec + off::cam::kReaderSet, static_cast<uint8_t>(set));
  b.set_u8(rec + off::cam::kReaderHolds, 1);
  c.delivered_set = set;
  c.delivered_stamp = n;
  *picture = c.buffers[set].data();
  if (stamp) *stamp = n;
  return true;
}

uint32_t CaptureBoard::LockWait(uint32_t camera, uint8_t** picture, uint32_t* width, uint32_t* height,
                                uint32_t* stamp) {
  if (camera >= velmar2d::kCameras || picture == nullptr) return kLockNotCapturing;
  auto s = Current();
  if (!s || !s->initialised) return kLockNotCapturing;
  Camera& c = s->cameras[camera];
  if (!c.enabled) return kLockNotCapturing;
  std::lock_guard<std::mutex> one(c.lock_mu);
  Unlock(camera);
  for (;;) {
    if (c.cancel.exchange(false)) return kLockCancelled;
    if (!s->capturing) return kLockNotCapturing;
    const uint64_t seen = s->platform->EventCount(c.event);
    if (TakeFrame(*s, camera, picture, stamp)) {
      if (width) *width = c.width;
      if (height) *height = c.height;
      return kOk;
    }
    const bool pulsed = s->platform->WaitEvent(c.event, seen, kLockWaitMs,
                                              [&] { return c.cancel.load() || !s->capturing; });
    if (!pulsed && !c.cancel.load() && s->capturing && s->platform->EventCount(c.event) == seen) {
      return kLockTimedOut;
    }
  }
}

void CaptureBoard::Unlock(uint32_t camera) {
  if (camera >= velmar2d::kCameras) return;
  auto s = Current();
  if (!s || !s->block || !s->opened) return;
  Guard g(*s->platform);
  s->block->set_u8(SharedBlock::Camera(camera) + off::cam::kReaderHolds, 0);
}

void CaptureBoard::Cancel(uint32_t camera) {
  if (camera >= velmar2d::kCameras) return;
  auto s = Current();
  if (!s) return;
  s->cameras[camera].cancel = true;
  s->platform->WakeWaiters(s->cameras[camera].event);
}

bool CaptureBoard::Colour(uint32_t camera, int index, int32_t value) {
  auto s = Current();
  if (!s || !s->opened || camera >= velmar2d::kCameras || index < 0 || index > 5) return false;
  Guard g(*s->platform);
  const uint32_t rec = SharedBlock::Camera(camera);
  s->block->set_u8(rec + off::cam::kDecoderValues + index, static_cast<uint8_t>(value));
  s->block->set_u8(rec + off::cam::kChangeFlags + index, 1);
  return true;
}

bool CaptureBoard::OsdClear() {
  auto s = Current();
  return s && s->opened && s->info->osd && s->Command(velmar2d::kOsdCommand, 10, 0, 0, 0) == 1;
}

bool CaptureBoard::OsdWriteLine(uint32_t chip, uint32_t line, const char* text) {
  auto s = Current();
  if (!s || !s->opened || !s->info->osd || chip > 1 || line > 9 || text == nullptr) return false;
  Guard g(*s->platform);
  SharedBlock& b = *s->block;
  const size_t n = strnlen(text, 25);
  for (size_t i = 0; i < 25; ++i) {
    b.set_u8(off::kOsdText + 250 * chip + 25 * line + static_cast<uint32_t>(i),
             i < n ? static_cast<uint8_t>(text[i]) : 0xAE);
  }
  b.set_u16(off::kOsdLineMask + 2 * chip, static_cast<uint16_t>(b.u16(off::kOsdLineMask + 2 * chip) | 1u << line));
  b.set_u8(off::kOsdChipMask, static_cast<uint8_t>(b.u8(off::kOsdChipMask) | 1u << chip));
  b.set_u8(off::kOsdRefresh, 1);
  return true;
}

bool CaptureBoard::OsdRegister(uint32_t chip, uint32_t reg, uint32_t value) {
  auto s = Current();
  if (!s || !s->opened || !s->info->osd || chip > 1) return false;
  return s->Command(velmar2d::kOsdCommand, 1, static_cast<uint8_t>(chip), static_cast<uint16_t>(reg & 0xFF),
                    value & 0xFF) == 1;
}

bool CaptureBoard::OsdUpdate(uint32_t chip, uint32_t line_mask) {
  auto s = Current();
  if (!s || !s->opened || !s->info->osd || chip > 1) return false;
  Guard g(*s->platform);
  SharedBlock& b = *s->block;
  b.set_u16(off::kOsdLineMask + 2 * chip, static_cast<uint16_t>(line_mask & 0x3FF));
  uint8_t chips = b.u8(off::kOsdChipMask);
  chips = (line_mask & 0x3FF) ? (chips | 1u << chip) : (chips & ~(1u << chip));
  b.set_u8(off::kOsdChipMask, chips);
  b.set_u8(off::kOsdRefresh, 1);
  return true;
}

}  // namespace velmar2d_userlib
