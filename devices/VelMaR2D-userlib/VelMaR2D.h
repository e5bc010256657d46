#pragma once
// The capture board library: one set of functions per board model family
// (TORVA200_, TORVA100_, TORVA50_, ZAR8n16_, KEV8n16_). dw_ functions return
// 0 or an error code, bl_ functions non-zero for success, no_ nothing.
//
// Search record: u32 count, u32 board type x 16. Detail record (10 words):
// 0 features (64 or more: TV output), 1 channel variant (2: 16 channels),
// 2 board type, 3 decoders, 4 driver version, 5 bridges.
// Formats per camera: 0 off, 1 704 x 480/576, 2 704 x 240/288, 3 352 x 240/288.
// A locked picture is width x height x 2 bytes of UYVY, valid until unlocked.
#include <cstdint>
#include <functional>
#include <memory>

#include "driver_platform.h"

namespace velmar2d_userlib {
// Opens the machine the library reaches its boards and their driver through;
// the library calls it at its first search and keeps what it gives. None (the
// default), or one that gives null, is a machine without capture boards,
// where the search finds none. Takes effect at the next search.
using PlatformOpener = std::function<std::shared_ptr<velmar2d::DriverPlatform>()>;
void UseDriverPlatform(PlatformOpener open);
}  // namespace velmar2d_userlib

#define VELMAR2D_COMMON_DECLS(P)                                                                \
  uint32_t P##dw_VeLTBDSearch(uint32_t* record);                                              \
  uint32_t P##dw_VeLTBDDetailInfo(uint32_t index, uint32_t* record);                          \
  uint32_t P##dw_BoardOpen(uint32_t ntsc, uint32_t index, const uint32_t* formats);           \
  uint32_t P##dw_BoardOpenEx(uint32_t a, uint32_t b, uint32_t c, uint32_t d);                 \
  uint32_t P##dw_BoardInit(void);                                                             \
  uint32_t P##dw_BoardInitEx(uint32_t a);                                                     \
  void P##no_BoardClose(void);                                                                \
  int P##bl_GetCAPTURE_TIME(uint32_t group);                                                  \
  int P##bl_CAPTUREFRAME_CONTROL(uint32_t group, uint32_t fixed);                             \
  int P##bl_CAMERA_SIGNAL(uint32_t* values);                                                  \
  int P##bl_DIGITALIN_SIGNAL(uint32_t* values);                                               \
  int P##bl_WDOGDisable(void);                                                                \
  int P##bl_WDOGEnable(uint32_t value);                                                       \
  uint32_t P##dw_CaptureVideoTransferON(void);                                                \
  void P##no_CaptureVideoTransferOFF(void);                                                   \
  uint32_t P##dw_LockWait4GetImageAddr(uint32_t camera, uint8_t** picture);                   \
  uint32_t P##dw_LockWait4GetImageAddrEx(uint32_t camera, uint8_t** picture, uint32_t* width, \
                                         uint32_t* height, uint32_t* stamp);                  \
  void P##no_UnLockWait4GetImageAddr(uint32_t camera);                                        \
  void P##no_CancelLockWait4GetImageAddr(uint32_t camera);                                    \
  int P##bl_BRIGHTNESSControl(uint32_t camera, int32_t value);                                \
  int P##bl_CONTRASTControl(uint32_t camera, int32_t value);                                  \
  int P##bl_SHARPNESSControl(uint32_t camera, int32_t value);                                 \
  int P##bl_HUEControl(uint32_t camera, int32_t value);                                       \
  int P##bl_SATURATIONUControl(uint32_t camera, int32_t value);                               \
  int P##bl_SATURATIONVControl(uint32_t camera, int32_t value);

// Live video and on-screen text (ZAR8n16, KEV8n16). OSDRAM_WRITEA(0) clears
// both text chips; OSDRAM_WRITEB(chip, line, text) puts a line of up to 25
// characters; OSDCOLOR_UPDATE(chip, register, value, 0) sets a chip register;
// OSDRAM_UPDATE(chip, line mask) chooses the lines the board keeps rewriting.
#define VELMAR2D_OSD_DECLS(P)                                                                 \
  uint32_t P##dw_LiveVideoShape(uint32_t a, uint32_t b, uint32_t c, uint32_t d);              \
  uint32_t P##dw_LiveVideoTransferON(uint32_t a, uint32_t b, uint32_t c);                     \
  void P##no_LiveVideoTransferOFF(void);                                                      \
  int P##bl_OSDRAM_WRITEA(uint32_t mode);                                                     \
  int P##bl_OSDRAM_WRITEB(uint32_t chip, uint32_t line, const char* text);                    \
  int P##bl_OSDCOLOR_UPDATE(uint32_t chip, uint32_t reg, uint32_t value, uint32_t reserved);  \
  int P##bl_OSDRAM_UPDATE(uint32_t chip, uint32_t line_mask);

extern "C" {
VELMAR2D_COMMON_DECLS(TORVA200_)
VELMAR2D_COMMON_DECLS(TORVA100_)
VELMAR2D_COMMON_DECLS(TORVA50_)
VELMAR2D_COMMON_DECLS(ZAR8n16_)
VELMAR2D_COMMON_DECLS(KEV8n16_)
VELMAR2D_OSD_DECLS(ZAR8n16_)
VELMAR2D_OSD_DECLS(KEV8n16_)

int TORVA200_bl_CaptureGroupSliceCtrl(uint32_t group, uint32_t s0, uint32_t s1);
int TORVA100_bl_CaptureGroupSliceCtrl(uint32_t group, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3);
int KEV8n16_bl_CaptureGroupSliceCtrl(uint32_t group, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3);
int TORVA50_bl_CaptureGroupSliceCtrl(uint32_t group, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3,
                                     uint32_t s4, uint32_t s5, uint32_t s6, uint32_t s7);
int ZAR8n16_bl_CaptureGroupSliceCtrl(uint32_t group, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3,
                                     uint32_t s4, uint32_t s5, uint32_t s6, uint32_t s7, uint32_t s8,
                                     uint32_t s9, uint32_t s10, uint32_t s11, uint32_t s12, uint32_t s13,
                                     uint32_t s14, uint32_t s15);

// Alarm outputs: bit n drives output n (every family uses this one).
int TORVA100_bl_DIGITALOUT_SIGNAL(uint32_t word);

int TORVA200_bl_TVOUT(uint32_t camera);
int TORVA100_bl_TVOUT(uint32_t camera);
int TORVA50_bl_TVOUT(uint32_t camera);
}
