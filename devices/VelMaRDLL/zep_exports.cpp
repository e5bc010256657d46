/*
 * Exposes one process-wide board object as plain C functions that forward their arguments to it.
 * The object is built at the first exported call and opens the board through a replaceable driver
 * slot, so a driver can be installed before or after that moment. Many exports take a leading
 * argument that is ignored, and several differ in name alone, since the command is chosen by the
 * words the caller passes.
 */
#include "VelMaRDLL/zep_exports.h"

#include <mutex>

namespace dvr::zep {
namespace {

// The driver the process's device opens through: the installed one, or none,
// as on a machine without the board's driver.
class InstalledDriver final : public ZepDriver {
 public:
  uint32_t Open(std::string_view name, std::unique_ptr<ZepDevice>* device) override {
    // Held for the whole open, so once Use returns no open is still running through the previous
    // driver. Devices opened earlier are not affected.
    std::lock_guard<std::mutex> g(mu_);
    return driver_ ? driver_->Open(name, device) : kErrorFileNotFound;
  }
  void Use(ZepDriver* driver) {
    std::lock_guard<std::mutex> g(mu_);
    driver_ = driver;
  }

 private:
  std::mutex mu_;
  ZepDriver* driver_ = nullptr;
};

InstalledDriver& Installed() {
  static InstalledDriver* driver = new InstalledDriver;  // outlives the device's poller
  return *driver;
}

}  // namespace

void UseZepDriver(ZepDriver* driver) { Installed().Use(driver); }

CZepLiteDevice& ProcessZepDevice() {
  // Initialisation of a local static is thread-safe, so simultaneous first calls still build one
  // object. Building it also reads the log's registry switches.
  static CZepLiteDevice device(Installed(), RealClock(), std::make_unique<CErrorLog>());
  return device;
}

}  // namespace dvr::zep

using dvr::zep::ProcessZepDevice;

extern "C" {
uint32_t ZEP16Lite_dw_GetVersion() { return ProcessZepDevice().GetVersion(); }
uint32_t ZEP16Lite_dw_VeLTBDSearch(uint32_t* values) { return ProcessZepDevice().Search(values); }
uint32_t ZEP16Lite_dw_VeLTBDDetailInfo(uint32_t, uint8_t* record) {
  return ProcessZepDevice().DetailInfo(record);
}
uint32_t ZEP16Lite_dw_DrvHanOpen(uint32_t, uint32_t value) {
  return ProcessZepDevice().DrvHanOpen(value);
}
uint32_t ZEP16Lite_dw_DrvHanClose(uint32_t) { return ProcessZepDevice().DrvHanClose(); }
uint32_t ZEP16Lite_dw_DEVICE_INIT(uint32_t, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                  uint32_t e) {
  return ProcessZepDevice().DeviceInit(a, b, c, d, e);
}

// One body for eight exports: the name does not reach the driver, and the words a to e alone
// select the operation.
#define ZEP_GENERIC(name)                                                                  \
  uint32_t name(uint32_t, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {    \
    return ProcessZepDevice().Command(a, b, c, d, e);                                      \
  }
ZEP_GENERIC(ZEP16Lite_dw_OVERLAY_START)
ZEP_GENERIC(ZEP16Lite_dw_OVERLAY_STOP)
ZEP_GENERIC(ZEP16Lite_dw_IO_STATUS)
ZEP_GENERIC(ZEP16Lite_dw_BRIGHT)
ZEP_GENERIC(ZEP16Lite_dw_CONTRAST)
ZEP_GENERIC(ZEP16Lite_dw_HUE)
ZEP_GENERIC(ZEP16Lite_dw_SAT_U)
ZEP_GENERIC(ZEP16Lite_dw_SAT_V)
#undef ZEP_GENERIC

uint32_t ZEP16Lite_dw_Set_TextColor(uint32_t, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                    uint32_t e) {
  // The three middle words are cut to one byte, so 0x1FF is sent as 0xFF; a and e pass unchanged.
  return ProcessZepDevice().Command(a, b & 0xFF, c & 0xFF, d & 0xFF, e);
}
uint32_t ZEP16Lite_dw_Set_EdgeColor(uint32_t, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                    uint32_t e) {
  return ProcessZepDevice().Command(a, b & 0xFF, c & 0xFF, d & 0xFF, e);
}
uint32_t ZEP16Lite_dw_TVOUT(uint32_t, uint32_t value) {
  // Command 17 with operation 21, a write; the value travels in the fourth word.
  return ProcessZepDevice().Command(17, 0, 0, value, 21);
}
uint32_t ZEP16Lite_dw_MODE_SEL(uint32_t, uint32_t a, uint32_t b, uint32_t c,
                               const uint32_t* values, uint32_t e) {
  // Null values return 0 without a driver call, and the fourth command word is not the caller's to
  // choose.
  return ProcessZepDevice().ModeSelect(a, b, c, values, e);
}
uint32_t ZEP16Lite_dw_OSDSET(const dvr::zep::ZepOsdRecord* record) {
  return ProcessZepDevice().OsdSet(record);
}
uint32_t ZEP16Lite_dw_OSDCLEAR(const dvr::zep::ZepOsdRecord* record) {
  return ProcessZepDevice().OsdClear(record);
}
uint32_t ZEP16Lite_dw_CAM_LOSSSTATUS(uint8_t* flags) {
  return ProcessZepDevice().CamLossStatus(flags);
}
}
