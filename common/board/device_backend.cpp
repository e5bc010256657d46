// The board layer over the real device libraries.
#include "board/dio_port.h"
#include "board/director_factory.h"
#include "board/velmar2d_library.h"

namespace dvr::board {
namespace {

class DeviceBackend final : public BoardBackend {
 public:
  // The USB capture library is not part of this build yet, so no box is ever found.
  bool UsbBoxSearch() override { return false; }
  CaptureLibrary* Library(BoardClass family) override { return VelMaR2DLibrary(family); }
  DioPort& Dio() override { return ProcessDioPort(); }
};

}  // namespace

std::unique_ptr<BoardBackend> MakeDeviceBackend() { return std::make_unique<DeviceBackend>(); }

}  // namespace dvr::board
