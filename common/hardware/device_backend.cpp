// The board layer over the device libraries.
#include "board/dio_port.h"
#include "board/velmar2d_library.h"
#include "device/go7007_driver.h"
#include "hardware/machine_hardware.h"
#include "portix_exports.h"
#include "portix_library.h"

namespace dvr::hardware {
namespace {

// The board class's view of the USB capture library's exports.
class PortixExports final : public board::PortixFunctions {
 public:
  int bl_VeLTBDSearch() override { return usb::PORTIX_bl_VeLTBDSearch(); }
  int bl_VeLTBDDetailInfo(uintptr_t window) override { return usb::PORTIX_bl_VeLTBDDetailInfo(window); }
  int bl_BoardOpen() override { return usb::PORTIX_bl_BoardOpen(); }
  int dw_BoardInit() override { return usb::PORTIX_dw_BoardInit(); }
  void no_BoardTableSet(const uint32_t table[7]) override { usb::PORTIX_no_BoardTableSet(table); }
  int bl_BoardStart() override { return usb::PORTIX_bl_BoardStart(); }
  void no_BoardStop() override { usb::PORTIX_no_BoardStop(); }
  void no_BoardClose() override { usb::PORTIX_no_BoardClose(); }
  int bl_CAMERA_SIGNAL() override { return usb::PORTIX_bl_CAMERA_SIGNAL(); }
  int bl_LockWait4GetImageAddr(uint8_t** stream, uint32_t* length, uint8_t** picture, uint8_t* key,
                               double* time) override {
    return usb::PORTIX_bl_LockWait4GetImageAddr(stream, length, picture, key, time);
  }
  void no_UnLockWait4GetImageAddr() override { usb::PORTIX_no_UnLockWait4GetImageAddr(); }
  int bl_Colour(uint8_t reg, uint8_t value) override {
    return usb::ProcessPortixLibrary().bl_Colour(static_cast<usb::ColourControl>(reg), value);
  }
};

class DeviceBackend final : public board::BoardBackend {
 public:
  // Searched only where a box driver is installed: without one there is no
  // box to find, and its init file need not be there.
  bool UsbBoxSearch() override {
    return usb::InstalledGo7007Driver() != nullptr && portix_.bl_VeLTBDSearch() == 1;
  }
  board::PortixFunctions* Portix() override { return &portix_; }
  board::CaptureLibrary* Library(board::BoardClass family) override { return board::VelMaR2DLibrary(family); }
  board::DioPort& Dio() override { return board::ProcessDioPort(); }

 private:
  PortixExports portix_;
};

}  // namespace

std::unique_ptr<board::BoardBackend> MakeDeviceBackend() { return std::make_unique<DeviceBackend>(); }

}  // namespace dvr::hardware
