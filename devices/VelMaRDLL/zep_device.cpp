/*
 * Sends commands to the overlay board and keeps its video-loss state fresh in the background.
 * Exported commands share one block under block_mu_ and use the handle kept from DrvHanOpen until
 * DrvHanClose, while the search and detail calls open a short-lived handle of their own. A
 * successful open of either kind starts the poller thread, which works on a private block and
 * stores a 16-bit mask, so CamLossStatus answers without touching the board. Commands sent while
 * no handle is kept reach no device and return 0.
 */
#include "VelMaRDLL/zep_device.h"

#include <cstring>

namespace dvr::zep {
namespace {

constexpr const char* kDeviceName = "\\\\.\\ZEP_LITE0";

// memcpy keeps the access valid at whatever alignment the offset has; the word is stored in the
// machine's own byte order.
void Put32(uint8_t* b, size_t off, uint32_t v) { std::memcpy(b + off, &v, 4); }
uint32_t Get32(const uint8_t* b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b + off, 4);
  return v;
}

}  // namespace

CZepLiteDevice::CZepLiteDevice(ZepDriver& driver, Clock& clock, std::unique_ptr<CErrorLog> log,
                               int os_class)
    : driver_(driver), clock_(clock), log_(std::move(log)), os_class_(os_class) {}

CZepLiteDevice::~CZepLiteDevice() {
  {
    // The flag changes under the mutex the poller waits with, so the poller cannot test it, miss
    // the notification and sleep on. The lock is dropped before the join because the poller must
    // retake it to wake.
    std::lock_guard<std::mutex> g(poll_mu_);
    poll_stop_ = true;
  }
  poll_cv_.notify_all();
  if (poller_.joinable()) poller_.join();  // a poll is two control calls at most
}

// Returns a shared copy, so a close or reopen on another thread cannot destroy the device during a
// control call.
std::shared_ptr<ZepDevice> CZepLiteDevice::Handle() {
  std::lock_guard<std::mutex> g(handle_mu_);
  return device_;
}

uint32_t CZepLiteDevice::OpenTemporary(std::unique_ptr<ZepDevice>* device) {
  if (driver_.Open(kDeviceName, device) != 0 || !*device) return kNoDriver;
  StartPoller();
  return 0;
}

// Returns the driver's result word, or 0 without a device or after a failed call, so 0 does not
// tell these apart. A caller passing block_ must hold block_mu_.
uint32_t CZepLiteDevice::Send(ZepDevice* device, Block& block, uint32_t code, uint32_t a,
                              uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                              const uint32_t* values) {
  Put32(block.data(), kOffCommand, a);
  Put32(block.data(), kOffSecond, b);
  Put32(block.data(), kOffThird, c);
  Put32(block.data(), kOffFourth, d);
  Put32(block.data(), kOffOperation, e);
  if (values)
    for (int i = 0; i < 16; ++i) Put32(block.data(), kOffValues + 4 * i, values[i]);
  // Cleared so that the previous command's result cannot be taken for this one's.
  Put32(block.data(), kOffResult, 0);
  if (!device) return 0;
  uint32_t returned = 0;
  if (device->IoControl(code, block.data(), kBlockSize, block.data(), kBlockSize, &returned) != 0)
    return 0;
  return Get32(block.data(), kOffResult);
}

uint32_t CZepLiteDevice::GetVersion() {
  log_->Write("GetVersion()");
  return kVersion;
}

uint32_t CZepLiteDevice::Search(uint32_t* values) {
  log_->Write("BDSearch(%lX)", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(values)));
  if (!values) return kBadArgument;
  values[0] = values[1] = 0;
  std::unique_ptr<ZepDevice> device;
  if (OpenTemporary(&device)) return kNoDriver;
  uint32_t out[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  uint32_t returned = 0;
  uint32_t r = device->IoControl(kIoctlSearch, nullptr, 0, out, sizeof out, &returned);
  values[0] = out[0];
  values[1] = out[1];
  return r == 0 ? kFound : kNoBoard;
}

uint32_t CZepLiteDevice::DetailInfo(uint8_t* record) {
  if (!record) return kBadArgument;
  std::unique_ptr<ZepDevice> device;
  if (OpenTemporary(&device)) return kNoDriver;
  // Cleared after the open, so without a driver the caller's record stays untouched; it must hold
  // kDetailSize bytes.
  std::memset(record, 0, kDetailSize);
  uint32_t returned = 0;
  uint32_t r = device->IoControl(kIoctlDetailInfo, nullptr, 0, record, kDetailSize, &returned);
  return r == 0 ? kFound : kNoBoard;
}

uint32_t CZepLiteDevice::DrvHanOpen(uint32_t value) {
  log_->Write("BDOpen(%X,%X)", 0u, value);
  std::unique_ptr<ZepDevice> device;
  if (OpenTemporary(&device)) return 0;
  {
    std::lock_guard<std::mutex> g(handle_mu_);
    device_ = std::move(device);
  }
  // Sent after the scope above ends, because Command locks handle_mu_ again through Handle. Its
  // result does not affect the return value.
  Command(0x888, 0, 0, value, 21);
  return 1;
}

uint32_t CZepLiteDevice::DrvHanClose() {
  log_->Write("BDClose(%X)", 0u);
  std::lock_guard<std::mutex> g(handle_mu_);
  device_.reset();  // a poll in progress keeps its own reference until it ends
  return kClosed;
}

uint32_t CZepLiteDevice::Command(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  auto device = Handle();
  std::lock_guard<std::mutex> g(block_mu_);
  return Send(device.get(), block_, kIoctlCommand, a, b, c, d, e);
}

uint32_t CZepLiteDevice::DeviceInit(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  // The same command is repeated three or four times and the last result is returned.
  int times = os_class_ == 2 ? 3 : 4;
  uint32_t r = 0;
  for (int i = 0; i < times; ++i) r = Command(a, b, c, d, e);
  return r;
}

uint32_t CZepLiteDevice::ModeSelect(uint32_t a, uint32_t b, uint32_t c, const uint32_t* values,
                                    uint32_t e) {
  if (!values) return 0;
  auto device = Handle();
  std::lock_guard<std::mutex> g(block_mu_);
  // The caller supplies no fourth word, so the one already in the shared block is sent again; it
  // is read under the lock that guards the block.
  return Send(device.get(), block_, kIoctlModeSelect, a, b, c, Get32(block_.data(), kOffFourth), e,
              values);
}

uint32_t CZepLiteDevice::Osd(uint32_t code, const ZepOsdRecord* record) {
  // The driver reads `length` bytes of text: a record it cannot read safely is not sent.
  if (!record || record->length > kMaxOsdText || (record->length && !record->text)) return 0;
  auto device = Handle();
  if (!device) return 0;
  uint32_t returned = 0;
  return device->IoControl(code, record, sizeof *record, nullptr, 0, &returned) == 0 ? 1 : 0;
}

uint32_t CZepLiteDevice::OsdSet(const ZepOsdRecord* record) { return Osd(kIoctlOsdSet, record); }
uint32_t CZepLiteDevice::OsdClear(const ZepOsdRecord* record) { return Osd(kIoctlOsdClear, record); }

uint32_t CZepLiteDevice::CamLossStatus(uint8_t* flags) {
  if (!flags) return 0;
  uint16_t mask = loss_mask_.load();
  // A set bit gives 0 and a clear bit 1: mask 0x0005 puts 0 in flags[0] and flags[2] and 1 in the
  // other fourteen.
  for (int i = 0; i < 16; ++i) flags[i] = (mask >> i & 1) ? 0 : 1;
  return 1;
}

void CZepLiteDevice::StartPoller() {
  std::lock_guard<std::mutex> g(poll_mu_);
  if (poller_.joinable() || poll_stop_) return;  // one poller serves every open
  poller_ = std::thread([this] { PollLoop(); });
}

void CZepLiteDevice::PollLoop() {
  Block block{};
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(poll_mu_);
      if (clock_.WaitFor(lk, poll_cv_, kLossPollMs, [this] { return poll_stop_; })) return;
    }
    auto device = Handle();
    // With the handle closed the thread stays alive and the last mask stands until a reopen.
    if (!device) continue;
    uint32_t high = Send(device.get(), block, kIoctlCommand, 4, 0, 250, 0, 20);
    uint32_t low = Send(device.get(), block, kIoctlCommand, 4, 0, 252, 0, 20);
    // Register 250 supplies channels 8 to 15 and 252 channels 0 to 7: high 1 and low 4 give 260,
    // bits 8 and 2. One atomic store keeps readers from seeing half an update.
    loss_mask_ = uint16_t(high * 256 + low);
    ++polls_;
  }
}

}  // namespace dvr::zep
