// The board layer over the device libraries.
#include "board/dio_port.h"
#include "board/velmar2d_library.h"
#include "hardware/machine_hardware.h"

namespace dvr::hardware {
namespace {

class DeviceBackend final : public board::BoardBackend {
 public:
  bool UsbBoxSearch() override { return false; }
  board::CaptureLibrary* Library(board::BoardClass family) override { return board::VelMaR2DLibrary(family); }
  board::DioPort& Dio() override { return board::ProcessDioPort(); }
};

}  // namespace

std::unique_ptr<board::BoardBackend> MakeDeviceBackend() { return std::make_unique<DeviceBackend>(); }

}  // namespace dvr::hardware
