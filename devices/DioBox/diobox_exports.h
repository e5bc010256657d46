#pragma once
// The digital I/O box library's exported functions. There is one box per
// process; results named dw_ are 0, a Windows error code or 20000-20006.
#include <cstdint>

#include "DioBox/dio_box.h"
#include "base/systemtime.h"

namespace dvr::dio {
// The USB driver the process's box opens through; null (the default) is a
// machine without the driver. The caller keeps it alive while installed.
// Takes effect at the next open.
void UseEzUsbDriver(EzUsbDriver* driver);
// The process's box, on the installed USB driver and the real clock.
DioBox& ProcessDioBox();
}  // namespace dvr::dio

extern "C" {
uint32_t dw_OpenDioBox();
uint32_t dw_CloseDioBox();
int bl_IsUSBDeviceOpen();
uint32_t dw_ReadDataFromUSB(uint32_t pipe, uint32_t length);
uint32_t dw_WriteDataToUSB(uint32_t pipe, const uint8_t* packet, uint32_t length);
uint32_t dw_SetUSBDOStatus(uint16_t outputs);
uint16_t w_GetUSBDIStatus();
uint32_t dw_SetUSBBeepStatus(uint32_t on);
int bl_GetUSBBeepStatus();
uint32_t dw_SetUSBWatchDogStatus(uint32_t on);
int bl_GetUSBWatchDogStatus();
uint32_t dw_SetUSBTimer(const dvr::SYSTEMTIME* time);
void _GetUSBTimer(dvr::SYSTEMTIME* time);
uint32_t dw_InitUSBRSXXXSetup(uint32_t first, uint32_t second, uint32_t tx_length,
                              uint32_t rx_length);
uint32_t dw_SendUSBTXCommand(const uint8_t* data, uint32_t length);
uint32_t dw_ReceiveUSBRXCommand(uint8_t* data, uint32_t length);
}
