/*
 * Lets host code reach the simulated box through the driver interface: Open matches the device
 * name and hands out a SimDevice, whose IoControl turns bulk reads into Status and bulk writes
 * into Command. Driver and devices share ownership of the box, so a device keeps working after the
 * driver is gone.
 */
#include <cstring>
#include <string>

#include "diobox/diobox_firmware.h"

namespace dvr::sim {

namespace {

class SimDevice final : public dio::EzUsbDevice {
 public:
  explicit SimDevice(std::shared_ptr<DioBoxFirmware> box) : box_(std::move(box)) {}

  uint32_t IoControl(uint32_t code, const void* in, uint32_t in_len, void* out, uint32_t out_len,
                     uint32_t* returned) override {
    // Zeroed first, so every failing path reports no bytes.
    if (returned) *returned = 0;
    if (closed_) return dio::kErrorInvalidHandle;
    if (in == nullptr || in_len < 4 || out == nullptr) return dio::kErrorInvalidParameter;
    uint32_t pipe;
    std::memcpy(&pipe, in, 4);
    // Asked on each call, so an open handle fails while the box is absent and answers again
    // afterwards.
    if (!box_->Present()) return dio::kErrorDeviceNotConnected;
    if (code == dio::kIoctlBulkRead) {
      if (pipe != 0) return dio::kErrorInvalidParameter;
      DioPacket p = box_->Status();
      // A shorter buffer gets the start of the packet; the rest is lost, since Status has already
      // run.
      uint32_t n = out_len < 64 ? out_len : 64;
      std::memcpy(out, p.data(), n);
      if (returned) *returned = n;
      return 0;
    }
    if (code == dio::kIoctlBulkWrite) {
      // For a write, the out buffer carries the host's packet and is only read.
      if (pipe != 1 || out_len != 64) return dio::kErrorInvalidParameter;
      if (!box_->Command(static_cast<const uint8_t*>(out), out_len)) return dio::kErrorGenFailure;
      if (returned) *returned = out_len;
      return 0;
    }
    return dio::kErrorInvalidParameter;
  }

  uint32_t Close() override {
    if (closed_) return dio::kErrorInvalidHandle;
    closed_ = true;
    return 0;
  }

 private:
  std::shared_ptr<DioBoxFirmware> box_;
  bool closed_ = false;
};

}  // namespace

SimEzUsbDriver::SimEzUsbDriver(std::shared_ptr<DioBoxFirmware> box, int index)
    : box_(std::move(box)), index_(index) {}

uint32_t SimEzUsbDriver::Open(std::string_view name, std::unique_ptr<dio::EzUsbDevice>* device) {
  if (device == nullptr) return dio::kErrorInvalidParameter;
  if (!box_ || name != "\\\\.\\Ezusb-" + std::to_string(index_) || !box_->Present())
    return dio::kErrorFileNotFound;
  // Counts successful opens only.
  ++opens_;
  *device = std::make_unique<SimDevice>(box_);
  return 0;
}

int SimEzUsbDriver::Opens() const { return opens_.load(); }

}  // namespace dvr::sim
