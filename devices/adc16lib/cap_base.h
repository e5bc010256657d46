#pragma once
// The device of one A/D-D/A card: the driver handle, the mapped register
// window and DMA memory, and the control calls.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "adc16lib/adda_driver.h"

namespace dvr::adda {

// Library results.
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kDeviceOpenError = 256;     // the device could not be opened
inline constexpr uint32_t kNoHandle = 257;            // the card has no open device
inline constexpr uint32_t kChannelOverflow = 768;     // channel (or other index) out of range

class capBase {
 public:
  capBase() = default;
  ~capBase();
  capBase(const capBase&) = delete;
  capBase& operator=(const capBase&) = delete;

  // Opens the device, maps the register window and the DMA memory, writes 15 to 0x00C.
  uint32_t Open(AddaDriver& driver, const std::string& name);
  // Unmaps and closes; later accesses give kNoHandle. Waits in progress are
  // cancelled by their owners before this.
  void Close();
  bool IsOpen() const { return open_.load(); }

  // Register access: kNoHandle without a device, kChannelOverflow for an
  // offset outside the window or not on a 32-bit boundary.
  uint32_t Read(uint32_t offset, uint32_t* value);
  uint32_t Write(uint32_t offset, uint32_t value);
  // One control call with three words; the driver's result.
  uint32_t Control(uint32_t code, uint32_t (&words)[3]);
  // Address of the DMA memory (null without a device).
  uint8_t* DmaBase();

  std::mutex& FlashLock() { return flash_mu_; }

 private:
  std::unique_ptr<AddaDevice> device_;
  std::atomic<bool> open_{false};
  uint32_t dma_words_[3] = {};
  uint32_t window_words_[3] = {};
  std::mutex flash_mu_;  // held by the flash programmer only
};

}  // namespace dvr::adda
