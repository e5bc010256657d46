#include "VelMaRDLL/zep_exports.h"

#include "overlay/overlay_board.h"

namespace dvr::zep {

CZepLiteDevice& ProcessZepDevice() {
  static CZepLiteDevice device(sim::ProcessZepDriver(), RealClock(), std::make_unique<CErrorLog>());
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
  return ProcessZepDevice().Command(a, b & 0xFF, c & 0xFF, d & 0xFF, e);
}
uint32_t ZEP16Lite_dw_Set_EdgeColor(uint32_t, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                    uint32_t e) {
  return ProcessZepDevice().Command(a, b & 0xFF, c & 0xFF, d & 0xFF, e);
}
uint32_t ZEP16Lite_dw_TVOUT(uint32_t, uint32_t value) {
  return ProcessZepDevice().Command(17, 0, 0, value, 21);
}
uint32_t ZEP16Lite_dw_MODE_SEL(uint32_t, uint32_t a, uint32_t b, uint32_t c,
                               const uint32_t* values, uint32_t e) {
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
