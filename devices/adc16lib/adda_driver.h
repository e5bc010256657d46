#pragma once
// What the A/D-D/A card library needs of the card's driver: open a card's
// device by name, the device control calls (DMA, waits, mapping), the mapped
// register window and the mapped DMA memory. The simulated card implements it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace dvr::adda {

// Device control codes; every call passes three 32-bit words in and out.
inline constexpr uint32_t kIoctlMapDma = 0x83072008;
inline constexpr uint32_t kIoctlUnmapDma = 0x8307200C;
inline constexpr uint32_t kIoctlDmaStart = 0x83072010;
inline constexpr uint32_t kIoctlDmaStop = 0x83072014;
inline constexpr uint32_t kIoctlInputRead = 0x83072018;
inline constexpr uint32_t kIoctlDmaPosWait = 0x8307201C;
inline constexpr uint32_t kIoctlCancelDmaPosWait = 0x83072020;
inline constexpr uint32_t kIoctlWriteOutputs = 0x83072024;
inline constexpr uint32_t kIoctlCancelInputRead = 0x83072028;
inline constexpr uint32_t kIoctlPosWait = 0x8307202C;
inline constexpr uint32_t kIoctlCancelPosWait = 0x83072030;
inline constexpr uint32_t kIoctlCounterWait = 0x83072034;
inline constexpr uint32_t kIoctlCancelCounterWait = 0x83072038;
inline constexpr uint32_t kIoctlMapWindow = 0x8307203C;
inline constexpr uint32_t kIoctlUnmapWindow = 0x83072040;

// Register window: 32-bit registers at byte offsets below this size.
inline constexpr uint32_t kRegisterWindowSize = 0x1000;
// DMA memory: 16 D/A buffers, then 16 A/D buffers, 64 KB each.
inline constexpr uint32_t kDmaBufferSize = 0x10000;
inline constexpr uint32_t kAdcBufferOffset = 0x100000;
inline constexpr size_t kDmaMemorySize = 0x200000;

// Windows error codes of the driver.
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorNotReady = 21;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorIoPending = 997;
inline constexpr uint32_t kErrorOperationAborted = 995;

class AddaDevice {
 public:
  virtual ~AddaDevice() = default;
  // One control call. Waits (input read, position and counter waits) return
  // when the card signals them, or with kErrorOperationAborted when cancelled.
  // Returns 0 or a Windows error code.
  virtual uint32_t IoControl(uint32_t code, uint32_t (&words)[3]) = 0;
  // The register window mapped by kIoctlMapWindow (offsets checked by the caller).
  virtual uint32_t ReadRegister(uint32_t offset) = 0;
  virtual void WriteRegister(uint32_t offset, uint32_t value) = 0;
  // The DMA memory mapped by kIoctlMapDma (kDmaMemorySize bytes), null before.
  virtual uint8_t* DmaMemory() = 0;
};

class AddaDriver {
 public:
  virtual ~AddaDriver() = default;
  // Opens "\\.\adc16<n>"; 0 with the device, or a Windows error code.
  virtual uint32_t Open(std::string_view name, std::unique_ptr<AddaDevice>* device) = 0;
};

}  // namespace dvr::adda
