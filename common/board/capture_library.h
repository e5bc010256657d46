#pragma once
// The functions of one model family of the capture board library, as the PCI
// board classes call them. One implementation per model prefix forwards to
// the library; tests put a recorder in its place.
#include <cstdint>

namespace dvr::board {

class CaptureLibrary {
 public:
  virtual ~CaptureLibrary() = default;
  virtual uint32_t dw_VeLTBDSearch(uint32_t* record) = 0;  // u32 count, u32 type x 16
  virtual uint32_t dw_VeLTBDDetailInfo(uint32_t index, uint32_t* record) = 0;
  virtual uint32_t dw_BoardOpen(uint32_t ntsc, uint32_t index, const uint32_t* formats) = 0;
  virtual uint32_t dw_BoardOpenEx(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
  virtual uint32_t dw_BoardInit() = 0;
  virtual uint32_t dw_BoardInitEx(uint32_t a) = 0;
  virtual void no_BoardClose() = 0;
  virtual int bl_GetCAPTURE_TIME(uint32_t a) = 0;
  virtual int bl_CAPTUREFRAME_CONTROL(uint32_t a, uint32_t b) = 0;
  // Takes the first group-size values of `shares` (16 present).
  virtual int bl_CaptureGroupSliceCtrl(uint32_t group, const uint32_t* shares) = 0;
  virtual int bl_CAMERA_SIGNAL(uint32_t* values) = 0;
  virtual int bl_DIGITALIN_SIGNAL(uint32_t* values) = 0;
  // Alarm outputs; every family uses the TORVA100 function.
  virtual int bl_DIGITALOUT_SIGNAL(uint32_t word) = 0;
  virtual int bl_WDOGDisable() = 0;
  virtual int bl_WDOGEnable(uint32_t value) = 0;
  virtual uint32_t dw_CaptureVideoTransferON() = 0;
  virtual void no_CaptureVideoTransferOFF() = 0;
  virtual uint32_t dw_LockWait4GetImageAddr(uint32_t camera, uint8_t** picture) = 0;
  virtual uint32_t dw_LockWait4GetImageAddrEx(uint32_t camera, uint8_t** picture, uint32_t* width,
                                              uint32_t* height, uint32_t* stamp) = 0;
  virtual void no_UnLockWait4GetImageAddr(uint32_t camera) = 0;
  virtual void no_CancelLockWait4GetImageAddr(uint32_t camera) = 0;
  // kind: 0 brightness, 1 contrast, 2 sharpness, 3 hue, 4 saturation U, 5 saturation V.
  virtual int bl_Colour(int kind, uint32_t camera, int32_t value) = 0;
  // TORVA families only.
  virtual int bl_TVOUT(uint32_t camera) = 0;
  // Live video and on-screen text: ZAR8n16 and KEV8n16 only.
  virtual uint32_t dw_LiveVideoShape(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
  virtual uint32_t dw_LiveVideoTransferON(uint32_t a, uint32_t b, uint32_t c) = 0;
  virtual void no_LiveVideoTransferOFF() = 0;
  virtual int bl_OSDRAM_WRITEA(uint32_t mode) = 0;
  virtual int bl_OSDRAM_WRITEB(uint32_t chip, uint32_t line, const char* text) = 0;
  virtual int bl_OSDCOLOR_UPDATE(uint32_t chip, uint32_t reg, uint32_t value, uint32_t reserved) = 0;
  virtual int bl_OSDRAM_UPDATE(uint32_t chip, uint32_t line_mask) = 0;
};

}  // namespace dvr::board
