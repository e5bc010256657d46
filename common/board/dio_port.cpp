/*
 * Forwards the digital I/O box interface to the functions of the box library, turning its integer
 * open flag into a bool and its clock into a returned value. The class holds no state of its own,
 * and ProcessDioPort hands every caller the same object.
 */
#include "board/dio_port.h"

#include "DioBox/diobox_exports.h"

namespace dvr::board {
namespace {

class DioBoxPort final : public DioPort {
 public:
  bool IsOpen() override { return bl_IsUSBDeviceOpen() != 0; }
  uint32_t Open() override { return dw_OpenDioBox(); }
  uint32_t Close() override { return dw_CloseDioBox(); }
  uint32_t SetBeep(uint32_t on) override { return dw_SetUSBBeepStatus(on); }
  uint32_t SetWatchDog(uint32_t on) override { return dw_SetUSBWatchDogStatus(on); }
  uint16_t Inputs() override { return w_GetUSBDIStatus(); }
  uint32_t SetOutputs(uint16_t word) override { return dw_SetUSBDOStatus(word); }
  uint32_t SetClock(const SYSTEMTIME& time) override { return dw_SetUSBTimer(&time); }
  SYSTEMTIME GetClock() override {
    // Zeroed first, so a field the library leaves unset reads as 0.
    SYSTEMTIME t{};
    _GetUSBTimer(&t);
    return t;
  }
};

}  // namespace

DioPort& ProcessDioPort() {
  static DioBoxPort port;
  return port;
}

}  // namespace dvr::board
