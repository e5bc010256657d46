// The exported functions: thin forwards to the process's CaptureBoard.
#include "VelMaR2D.h"
#include "capture_board.h"

using velmar2d_userlib::CaptureBoard;

namespace {
// Gives the model families their C entry points, which all forward to one process-wide
// CaptureBoard. Two macros stamp out the shared functions per name prefix, and the functions whose
// parameters differ by family are written by hand below them. Because the state is common, a
// search or close through one prefix affects the others; the prefix only matters in Init, which
// checks the board's model. The engine's bool results become 1 or 0 on return.
CaptureBoard& B() { return CaptureBoard::Instance(); }
}  // namespace

// Installs the opener without calling it, since the machine is opened by the next search. A board
// already open stays on the machine it was opened with.
void velmar2d_userlib::UseDriverPlatform(PlatformOpener open) { B().UsePlatform(std::move(open)); }

// P is the name prefix, and the remaining arguments are the models its Init accepts, passed on as
// a list. Every line but the last must end in a backslash, and a line comment inside would swallow
// the rest of the macro. BoardOpenEx and BoardInitEx do nothing and return 0, the success code.
// The six picture controls differ only in the index 0 to 5, which must match the order of
// kDefaultValues in board_open.cpp. WDOGDisable writes 0 to the same register WDOGEnable writes,
// and GetCAPTURE_TIME answers only whether the group is capturing.
#define VELMAR2D_COMMON_DEFS(P, ...)                                                               \
  uint32_t P##dw_VeLTBDSearch(uint32_t* record) { return B().Search(record); }                   \
  uint32_t P##dw_VeLTBDDetailInfo(uint32_t index, uint32_t* record) {                            \
    return B().DetailInfo(index, record);                                                        \
  }                                                                                              \
  uint32_t P##dw_BoardOpen(uint32_t ntsc, uint32_t index, const uint32_t* formats) {             \
    return B().Open(ntsc, index, formats);                                                       \
  }                                                                                              \
  uint32_t P##dw_BoardOpenEx(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }               \
  uint32_t P##dw_BoardInit(void) { return B().Init({__VA_ARGS__}); }                             \
  uint32_t P##dw_BoardInitEx(uint32_t) { return 0; }                                             \
  void P##no_BoardClose(void) { B().Close(); }                                                   \
  int P##bl_GetCAPTURE_TIME(uint32_t group) { return B().GroupCapturing(group); }                \
  int P##bl_CAPTUREFRAME_CONTROL(uint32_t group, uint32_t fixed) {                               \
    return B().SetFixedMode(group, fixed);                                                       \
  }                                                                                              \
  int P##bl_CAMERA_SIGNAL(uint32_t* values) { return B().CameraSignal(values); }                 \
  int P##bl_DIGITALIN_SIGNAL(uint32_t* values) { return B().DigitalIn(values); }                 \
  int P##bl_WDOGDisable(void) { return B().Watchdog(0); }                                        \
  int P##bl_WDOGEnable(uint32_t value) { return B().Watchdog(value); }                           \
  uint32_t P##dw_CaptureVideoTransferON(void) { return B().TransferOn(); }                       \
  void P##no_CaptureVideoTransferOFF(void) { B().TransferOff(); }                                \
  uint32_t P##dw_LockWait4GetImageAddr(uint32_t camera, uint8_t** picture) {                     \
    return B().LockWait(camera, picture, nullptr, nullptr, nullptr);                             \
  }                                                                                              \
  uint32_t P##dw_LockWait4GetImageAddrEx(uint32_t camera, uint8_t** picture, uint32_t* width,    \
                                         uint32_t* height, uint32_t* stamp) {                    \
    return B().LockWait(camera, picture, width, height, stamp);                                  \
  }                                                                                              \
  void P##no_UnLockWait4GetImageAddr(uint32_t camera) { B().Unlock(camera); }                    \
  void P##no_CancelLockWait4GetImageAddr(uint32_t camera) { B().Cancel(camera); }                \
  int P##bl_BRIGHTNESSControl(uint32_t camera, int32_t value) { return B().Colour(camera, 0, value); } \
  int P##bl_CONTRASTControl(uint32_t camera, int32_t value) { return B().Colour(camera, 1, value); }   \
  int P##bl_SHARPNESSControl(uint32_t camera, int32_t value) { return B().Colour(camera, 2, value); }  \
  int P##bl_HUEControl(uint32_t camera, int32_t value) { return B().Colour(camera, 3, value); }        \
  int P##bl_SATURATIONUControl(uint32_t camera, int32_t value) { return B().Colour(camera, 4, value); } \
  int P##bl_SATURATIONVControl(uint32_t camera, int32_t value) { return B().Colour(camera, 5, value); }

// The live video functions do nothing and the two with a result return 0, so a caller sees
// success. OSDRAM_WRITEA ignores its mode and clears the text whatever is passed; OSDCOLOR_UPDATE
// drops its fourth argument. The rest depend on the engine for their range checks.
#define VELMAR2D_OSD_DEFS(P)                                                                       \
  uint32_t P##dw_LiveVideoShape(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }            \
  uint32_t P##dw_LiveVideoTransferON(uint32_t, uint32_t, uint32_t) { return 0; }                 \
  void P##no_LiveVideoTransferOFF(void) {}                                                       \
  int P##bl_OSDRAM_WRITEA(uint32_t) { return B().OsdClear(); }                                   \
  int P##bl_OSDRAM_WRITEB(uint32_t chip, uint32_t line, const char* text) {                      \
    return B().OsdWriteLine(chip, line, text);                                                   \
  }                                                                                              \
  int P##bl_OSDCOLOR_UPDATE(uint32_t chip, uint32_t reg, uint32_t value, uint32_t) {             \
    return B().OsdRegister(chip, reg, value);                                                    \
  }                                                                                              \
  int P##bl_OSDRAM_UPDATE(uint32_t chip, uint32_t line_mask) { return B().OsdUpdate(chip, line_mask); }

extern "C" {
// The model lists decide which boards each Init takes: four families accept one model, KEV8n16_
// accepts three. Any other board gets kErr32 from Init, even though search, detail and open worked
// through the same prefix. A new model has to be added here as well as to the model table.
VELMAR2D_COMMON_DEFS(TORVA200_, velmar2d::kTorva200)
VELMAR2D_COMMON_DEFS(TORVA100_, velmar2d::kTorva100)
VELMAR2D_COMMON_DEFS(TORVA50_, velmar2d::kTorva50)
VELMAR2D_COMMON_DEFS(ZAR8n16_, velmar2d::kZar8n16)
VELMAR2D_COMMON_DEFS(KEV8n16_, velmar2d::kKev4, velmar2d::kKev8n16, velmar2d::kKev4A)
VELMAR2D_OSD_DEFS(ZAR8n16_)
VELMAR2D_OSD_DEFS(KEV8n16_)

int TORVA200_bl_CaptureGroupSliceCtrl(uint32_t group, uint32_t s0, uint32_t s1) {
  // The separate arguments become an array in camera order: s0 is for camera number group, s1 for
  // group plus the model's camera step. The count passed must equal the array's length, because
  // SetSlices reads that many elements.
  const uint32_t s[] = {s0, s1};
  return B().SetSlices(group, s, 2);
}
int TORVA100_bl_CaptureGroupSliceCtrl(uint32_t group, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3) {
  // Shares are percentages of the group's time. With 50, 25, 0 and 0 and the cameras enabled, the
  // first gets 50 of the 100 entries, the second 25, and 25 stay empty; a share of 0 takes a
  // camera out of the sequence.
  const uint32_t s[] = {s0, s1, s2, s3};
  return B().SetSlices(group, s, 4);
}
int KEV8n16_bl_CaptureGroupSliceCtrl(uint32_t group, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3) {
  // Four shares as for TORVA100_. The step between cameras comes from the open board's model, not
  // from this prefix.
  const uint32_t s[] = {s0, s1, s2, s3};
  return B().SetSlices(group, s, 4);
}
int TORVA50_bl_CaptureGroupSliceCtrl(uint32_t group, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3,
                                     uint32_t s4, uint32_t s5, uint32_t s6, uint32_t s7) {
  // Eight shares that add up to more than 100 are scaled down rather than refused: eight times 50
  // becomes 12 each, 96 in all, with 4 entries empty.
  const uint32_t s[] = {s0, s1, s2, s3, s4, s5, s6, s7};
  return B().SetSlices(group, s, 8);
}
int ZAR8n16_bl_CaptureGroupSliceCtrl(uint32_t group, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3,
                                     uint32_t s4, uint32_t s5, uint32_t s6, uint32_t s7, uint32_t s8,
                                     uint32_t s9, uint32_t s10, uint32_t s11, uint32_t s12, uint32_t s13,
                                     uint32_t s14, uint32_t s15) {
  // Shares whose camera number would pass 15 are skipped, so with a step above 1 the later
  // arguments have no effect.
  const uint32_t s[] = {s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15};
  return B().SetSlices(group, s, 16);
}

// Has no family check, so any opened board accepts it. Only the low 16 bits are used.
int TORVA100_bl_DIGITALOUT_SIGNAL(uint32_t word) { return B().DigitalOut(word); }

// These three are identical: whether the output exists is decided by the open board's tv_out flag,
// not by the prefix. Without it, or for a camera above 15, they return 0.
int TORVA200_bl_TVOUT(uint32_t camera) { return B().TvOut(camera); }
int TORVA100_bl_TVOUT(uint32_t camera) { return B().TvOut(camera); }
int TORVA50_bl_TVOUT(uint32_t camera) { return B().TvOut(camera); }
}
