#pragma once
// The functions of the USB capture library as the USB box's board class
// calls them. The program's hardware unit gives the library's exports;
// tests put a recorder in their place.
#include <cstdint>

namespace dvr::board {

// The box decoder's colour registers that bl_Colour writes.
enum PortixColourRegister : uint8_t {
  kPortixBrightness = 0x10,
  kPortixContrast = 0x11,
  kPortixSharpness = 0x12,
  kPortixSaturationU = 0x13,
  kPortixSaturationV = 0x14,
  kPortixHue = 0x15,
};

class PortixFunctions {
 public:
  virtual ~PortixFunctions() = default;
  virtual int bl_VeLTBDSearch() = 0;
  virtual int bl_VeLTBDDetailInfo(uintptr_t window) = 0;
  virtual int bl_BoardOpen() = 0;
  virtual int dw_BoardInit() = 0;
  virtual void no_BoardTableSet(const uint32_t table[7]) = 0;
  virtual int bl_BoardStart() = 0;
  virtual void no_BoardStop() = 0;
  virtual void no_BoardClose() = 0;
  virtual int bl_CAMERA_SIGNAL() = 0;
  virtual int bl_LockWait4GetImageAddr(uint8_t** stream, uint32_t* length, uint8_t** picture, uint8_t* key,
                                       double* time) = 0;
  virtual void no_UnLockWait4GetImageAddr() = 0;
  // register: the decoder's colour register 0x10-0x15; the value as its byte.
  virtual int bl_Colour(uint8_t reg, uint8_t value) = 0;
};

}  // namespace dvr::board
