/*
 * Declares the C interface through which a program drives the overlay board, plus the two C++
 * hooks for choosing its driver and reaching its device object. A caller opens the board with
 * DrvHanOpen before sending commands, and closes it with DrvHanClose.
 */
#pragma once
// Exported functions of the overlay board library (one board object per process).
#include <cstdint>

#include "VelMaRDLL/zep_device.h"

namespace dvr::zep {
// The driver the process's device opens the board through; null (the
// default) is a machine without the board's driver. The caller keeps it
// alive while installed. Takes effect at the next open.
void UseZepDriver(ZepDriver* driver);
// The reference stays valid until the process's static objects are destroyed; the caller must not
// delete it.
CZepLiteDevice& ProcessZepDevice();
}  // namespace dvr::zep

extern "C" {
uint32_t ZEP16Lite_dw_GetVersion();
// Needs room for two words; returns 1 when found, 31 without a board, 32 without a driver and 33
// for null.
uint32_t ZEP16Lite_dw_VeLTBDSearch(uint32_t* values);
uint32_t ZEP16Lite_dw_VeLTBDDetailInfo(uint32_t unused, uint8_t* record);
// Returns 1 once the handle is kept, or 0 when the driver cannot be opened.
uint32_t ZEP16Lite_dw_DrvHanOpen(uint32_t unused, uint32_t value);
// Returns 128 whether or not a handle was open.
uint32_t ZEP16Lite_dw_DrvHanClose(uint32_t unused);
uint32_t ZEP16Lite_dw_DEVICE_INIT(uint32_t unused, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                  uint32_t e);
uint32_t ZEP16Lite_dw_OVERLAY_START(uint32_t unused, uint32_t a, uint32_t b, uint32_t c,
                                    uint32_t d, uint32_t e);
uint32_t ZEP16Lite_dw_OVERLAY_STOP(uint32_t unused, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                   uint32_t e);
uint32_t ZEP16Lite_dw_IO_STATUS(uint32_t unused, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                uint32_t e);
uint32_t ZEP16Lite_dw_BRIGHT(uint32_t unused, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                             uint32_t e);
uint32_t ZEP16Lite_dw_CONTRAST(uint32_t unused, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                               uint32_t e);
uint32_t ZEP16Lite_dw_HUE(uint32_t unused, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                          uint32_t e);
uint32_t ZEP16Lite_dw_SAT_U(uint32_t unused, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                            uint32_t e);
uint32_t ZEP16Lite_dw_SAT_V(uint32_t unused, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                            uint32_t e);
uint32_t ZEP16Lite_dw_Set_TextColor(uint32_t unused, uint32_t a, uint32_t b, uint32_t c,
                                    uint32_t d, uint32_t e);
uint32_t ZEP16Lite_dw_Set_EdgeColor(uint32_t unused, uint32_t a, uint32_t b, uint32_t c,
                                    uint32_t d, uint32_t e);
uint32_t ZEP16Lite_dw_TVOUT(uint32_t unused, uint32_t value);
// values must point to sixteen 32-bit words.
uint32_t ZEP16Lite_dw_MODE_SEL(uint32_t unused, uint32_t a, uint32_t b, uint32_t c,
                               const uint32_t* values, uint32_t e);
// Returns 1 if the driver accepted the record, otherwise 0; text may be at most 64 bytes long.
uint32_t ZEP16Lite_dw_OSDSET(const dvr::zep::ZepOsdRecord* record);
uint32_t ZEP16Lite_dw_OSDCLEAR(const dvr::zep::ZepOsdRecord* record);
// Fills sixteen bytes from the latest poll, so a change can take about 300 ms to show.
uint32_t ZEP16Lite_dw_CAM_LOSSSTATUS(uint8_t* flags);
}
