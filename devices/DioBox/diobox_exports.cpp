/*
 * Gives C callers one box for the whole process: each exported function hands its arguments to a
 * method of the object from ProcessDioBox and passes back the result, with bool turned into 1 or
 * 0. The box opens devices through a forwarding driver, so UseEzUsbDriver can change the real
 * driver underneath while the box keeps one fixed reference.
 */
#include "DioBox/diobox_exports.h"

#include <mutex>

namespace dvr::dio {
namespace {

// The driver the process's box opens through: the installed one, or none, as
// on a machine without the USB driver.
class InstalledDriver final : public EzUsbDriver {
 public:
  uint32_t Open(std::string_view name, std::unique_ptr<EzUsbDevice>* device) override {
    std::lock_guard<std::mutex> g(mu_);
    // The lock covers the whole call, so Use waits until an open in progress is over. With no
    // driver each name fails, and the box's search ends in kNoBox.
    return driver_ ? driver_->Open(name, device) : kErrorFileNotFound;
  }
  void Use(EzUsbDriver* driver) {
    std::lock_guard<std::mutex> g(mu_);
    driver_ = driver;
  }

 private:
  std::mutex mu_;
  EzUsbDriver* driver_ = nullptr;
};

InstalledDriver& Installed() {
  // Never deleted, so the reference the box holds stays valid during static destruction.
  static InstalledDriver* driver = new InstalledDriver;  // outlives the box's timer
  return *driver;
}

}  // namespace

void UseEzUsbDriver(EzUsbDriver* driver) { Installed().Use(driver); }

DioBox& ProcessDioBox() {
  // Built on the first call, whichever export makes it; no device is opened until Open. At normal
  // process exit its destructor stops the timer and closes a handle still open.
  static DioBox box(Installed(), RealClock());
  return box;
}

}  // namespace dvr::dio

using dvr::dio::ProcessDioBox;

extern "C" {
uint32_t dw_OpenDioBox() { return ProcessDioBox().Open(); }
uint32_t dw_CloseDioBox() { return ProcessDioBox().Close(); }
int bl_IsUSBDeviceOpen() { return ProcessDioBox().IsOpen() ? 1 : 0; }
uint32_t dw_ReadDataFromUSB(uint32_t pipe, uint32_t length) {
  return ProcessDioBox().ReadDataFromUSB(pipe, length);
}
uint32_t dw_WriteDataToUSB(uint32_t pipe, const uint8_t* packet, uint32_t length) {
  return ProcessDioBox().WriteDataToUSB(pipe, packet, length);
}
uint32_t dw_SetUSBDOStatus(uint16_t outputs) { return ProcessDioBox().SetDOStatus(outputs); }
uint16_t w_GetUSBDIStatus() { return ProcessDioBox().GetDIStatus(); }
uint32_t dw_SetUSBBeepStatus(uint32_t on) { return ProcessDioBox().SetBeepStatus(on); }
int bl_GetUSBBeepStatus() { return ProcessDioBox().GetBeepStatus() ? 1 : 0; }
uint32_t dw_SetUSBWatchDogStatus(uint32_t on) { return ProcessDioBox().SetWatchDogStatus(on); }
int bl_GetUSBWatchDogStatus() { return ProcessDioBox().GetWatchDogStatus() ? 1 : 0; }
uint32_t dw_SetUSBTimer(const dvr::SYSTEMTIME* time) { return ProcessDioBox().SetTimer(time); }
void _GetUSBTimer(dvr::SYSTEMTIME* time) { ProcessDioBox().GetTimer(time); }
uint32_t dw_InitUSBRSXXXSetup(uint32_t first, uint32_t second, uint32_t tx_length,
                              uint32_t rx_length) {
  return ProcessDioBox().InitRSSetup(first, second, tx_length, rx_length);
}
uint32_t dw_SendUSBTXCommand(const uint8_t* data, uint32_t length) {
  return ProcessDioBox().SendTX(data, length);
}
uint32_t dw_ReceiveUSBRXCommand(uint8_t* data, uint32_t length) {
  return ProcessDioBox().ReceiveRX(data, length);
}
}
