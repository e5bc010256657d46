#pragma once
// What the digital I/O box library needs of the general-purpose USB driver:
// open a device by its name and issue the two bulk-transfer control calls.
// The simulated box implements this; so would a real driver binding.
#include <cstdint>
#include <memory>
#include <string_view>

namespace dvr::dio {

// Control codes of the driver; the input buffer of both is a 4-byte pipe number.
inline constexpr uint32_t kIoctlBulkRead = 0x22204E;
inline constexpr uint32_t kIoctlBulkWrite = 0x222051;

// Windows error codes the driver and the library report.
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorDeviceNotConnected = 1167;

class EzUsbDevice {
 public:
  virtual ~EzUsbDevice() = default;
  // `in` holds the pipe number; `out` is the data buffer: filled by a bulk
  // read, sent by a bulk write. Returns 0 or a Windows error code.
  virtual uint32_t IoControl(uint32_t code, const void* in, uint32_t in_len, void* out,
                             uint32_t out_len, uint32_t* returned) = 0;
  // Closes the handle; 0 or a Windows error code.
  virtual uint32_t Close() = 0;
};

class EzUsbDriver {
 public:
  virtual ~EzUsbDriver() = default;
  // Opens "\\.\Ezusb-<n>"; 0 with the device, or a Windows error code.
  virtual uint32_t Open(std::string_view name, std::unique_ptr<EzUsbDevice>* device) = 0;
};

}  // namespace dvr::dio
