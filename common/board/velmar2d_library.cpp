/*
 * Puts five families of prefixed library functions behind the one CaptureLibrary interface, so a
 * caller picks a family once and then works through virtual calls. Macros write out the overrides
 * by pasting a prefix onto the function names. Each struct combines those macros with its own
 * slice call, whose argument count depends on the family. VelMaR2DLibrary hands out the shared
 * instances, and the structs add no data members of their own.
 */
#include "board/velmar2d_library.h"

#include "VelMaR2D.h"

namespace dvr::board {
namespace {

// Functions every family has, with the family's prefix.
#define COMMON_FORWARDS(P)                                                                        \
  uint32_t dw_VeLTBDSearch(uint32_t* r) override { return P##dw_VeLTBDSearch(r); }                \
  uint32_t dw_VeLTBDDetailInfo(uint32_t i, uint32_t* r) override {                                \
    return P##dw_VeLTBDDetailInfo(i, r);                                                          \
  }                                                                                               \
  uint32_t dw_BoardOpen(uint32_t n, uint32_t i, const uint32_t* f) override {                     \
    return P##dw_BoardOpen(n, i, f);                                                              \
  }                                                                                               \
  uint32_t dw_BoardOpenEx(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override {              \
    return P##dw_BoardOpenEx(a, b, c, d);                                                         \
  }                                                                                               \
  uint32_t dw_BoardInit() override { return P##dw_BoardInit(); }                                  \
  uint32_t dw_BoardInitEx(uint32_t a) override { return P##dw_BoardInitEx(a); }                   \
  void no_BoardClose() override { P##no_BoardClose(); }                                          \
  int bl_GetCAPTURE_TIME(uint32_t a) override { return P##bl_GetCAPTURE_TIME(a); }                \
  int bl_CAPTUREFRAME_CONTROL(uint32_t a, uint32_t b) override {                                  \
    return P##bl_CAPTUREFRAME_CONTROL(a, b);                                                      \
  }                                                                                               \
  int bl_CAMERA_SIGNAL(uint32_t* v) override { return P##bl_CAMERA_SIGNAL(v); }                   \
  int bl_DIGITALIN_SIGNAL(uint32_t* v) override { return P##bl_DIGITALIN_SIGNAL(v); }             \
  int bl_DIGITALOUT_SIGNAL(uint32_t w) override { return TORVA100_bl_DIGITALOUT_SIGNAL(w); }      \
  int bl_WDOGDisable() override { return P##bl_WDOGDisable(); }                                   \
  int bl_WDOGEnable(uint32_t v) override { return P##bl_WDOGEnable(v); }                          \
  uint32_t dw_CaptureVideoTransferON() override { return P##dw_CaptureVideoTransferON(); }        \
  void no_CaptureVideoTransferOFF() override { P##no_CaptureVideoTransferOFF(); }                 \
  uint32_t dw_LockWait4GetImageAddr(uint32_t c, uint8_t** p) override {                           \
    return P##dw_LockWait4GetImageAddr(c, p);                                                     \
  }                                                                                               \
  uint32_t dw_LockWait4GetImageAddrEx(uint32_t c, uint8_t** p, uint32_t* w, uint32_t* h,          \
                                      uint32_t* s) override {                                     \
    return P##dw_LockWait4GetImageAddrEx(c, p, w, h, s);                                          \
  }                                                                                               \
  void no_UnLockWait4GetImageAddr(uint32_t c) override { P##no_UnLockWait4GetImageAddr(c); }      \
  void no_CancelLockWait4GetImageAddr(uint32_t c) override {                                      \
    P##no_CancelLockWait4GetImageAddr(c);                                                         \
  }                                                                                               \
  int bl_Colour(int kind, uint32_t c, int32_t v) override {                                       \
    switch (kind) {                                                                               \
      case 0: return P##bl_BRIGHTNESSControl(c, v);                                               \
      case 1: return P##bl_CONTRASTControl(c, v);                                                 \
      case 2: return P##bl_SHARPNESSControl(c, v);                                                \
      case 3: return P##bl_HUEControl(c, v);                                                      \
      case 4: return P##bl_SATURATIONUControl(c, v);                                              \
      case 5: return P##bl_SATURATIONVControl(c, v);                                              \
      default: return 0;                                                                          \
    }                                                                                             \
  }

// Kept apart from the common set because OSD_FORWARDS defines bl_TVOUT itself. A struct takes
// either this together with NO_OSD, or OSD_FORWARDS alone; this and OSD_FORWARDS in one struct
// would define the override twice and not compile.
#define TVOUT_FORWARD(P) \
  int bl_TVOUT(uint32_t c) override { return P##bl_TVOUT(c); }

// Stubs for the families whose live-video and on-screen text calls are not forwarded. They ignore
// their arguments and answer 0 without a library call, so code written against the interface can
// still call them, but nothing changes on the board.
#define NO_OSD                                                                                   \
  uint32_t dw_LiveVideoShape(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }      \
  uint32_t dw_LiveVideoTransferON(uint32_t, uint32_t, uint32_t) override { return 0; }           \
  void no_LiveVideoTransferOFF() override {}                                                     \
  int bl_OSDRAM_WRITEA(uint32_t) override { return 0; }                                          \
  int bl_OSDRAM_WRITEB(uint32_t, uint32_t, const char*) override { return 0; }                   \
  int bl_OSDCOLOR_UPDATE(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }          \
  int bl_OSDRAM_UPDATE(uint32_t, uint32_t) override { return 0; }

// Counterpart of NO_OSD: the live-video and on-screen text calls go on to the library under the
// family's prefix. bl_TVOUT is the exception: it ignores its argument and answers 1 without a
// library call, so a 1 from these families does not show that an output was switched.
#define OSD_FORWARDS(P)                                                                           \
  int bl_TVOUT(uint32_t) override { return 1; }                                                   \
  uint32_t dw_LiveVideoShape(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override {           \
    return P##dw_LiveVideoShape(a, b, c, d);                                                      \
  }                                                                                               \
  uint32_t dw_LiveVideoTransferON(uint32_t a, uint32_t b, uint32_t c) override {                  \
    return P##dw_LiveVideoTransferON(a, b, c);                                                    \
  }                                                                                               \
  void no_LiveVideoTransferOFF() override { P##no_LiveVideoTransferOFF(); }                       \
  int bl_OSDRAM_WRITEA(uint32_t m) override { return P##bl_OSDRAM_WRITEA(m); }                    \
  int bl_OSDRAM_WRITEB(uint32_t chip, uint32_t line, const char* t) override {                    \
    return P##bl_OSDRAM_WRITEB(chip, line, t);                                                    \
  }                                                                                               \
  int bl_OSDCOLOR_UPDATE(uint32_t chip, uint32_t r, uint32_t v, uint32_t x) override {            \
    return P##bl_OSDCOLOR_UPDATE(chip, r, v, x);                                                  \
  }                                                                                               \
  int bl_OSDRAM_UPDATE(uint32_t chip, uint32_t m) override { return P##bl_OSDRAM_UPDATE(chip, m); }

struct Torva200 final : CaptureLibrary {
  // The macros paste their argument directly in front of each name, so the trailing underscore has
  // to be part of it: TORVA200_ and dw_BoardInit become TORVA200_dw_BoardInit.
  COMMON_FORWARDS(TORVA200_)
  TVOUT_FORWARD(TORVA200_)
  NO_OSD
  int bl_CaptureGroupSliceCtrl(uint32_t g, const uint32_t* s) override {
    // Reads s[0] and s[1] only. The pointer carries no length, so the caller has to size the array
    // for the family it picked.
    return TORVA200_bl_CaptureGroupSliceCtrl(g, s[0], s[1]);
  }
};

// Built from the same three macros as Torva200; apart from the prefix, the slice call is where the
// two differ.
struct Torva100 final : CaptureLibrary {
  COMMON_FORWARDS(TORVA100_)
  TVOUT_FORWARD(TORVA100_)
  NO_OSD
  int bl_CaptureGroupSliceCtrl(uint32_t g, const uint32_t* s) override {
    // Four values are read here, so an array sized for the two of Torva200 would be read past its
    // end.
    return TORVA100_bl_CaptureGroupSliceCtrl(g, s[0], s[1], s[2], s[3]);
  }
};

struct Torva50 final : CaptureLibrary {
  COMMON_FORWARDS(TORVA50_)
  TVOUT_FORWARD(TORVA50_)
  NO_OSD
  int bl_CaptureGroupSliceCtrl(uint32_t g, const uint32_t* s) override {
    // Eight values, unpacked in index order because the library function takes them as separate
    // arguments and not as an array.
    return TORVA50_bl_CaptureGroupSliceCtrl(g, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
  }
};

// Uses OSD_FORWARDS in place of TVOUT_FORWARD and NO_OSD, so live video and on-screen text reach
// the library while bl_TVOUT is answered locally.
struct Zar8n16 final : CaptureLibrary {
  COMMON_FORWARDS(ZAR8n16_)
  OSD_FORWARDS(ZAR8n16_)
  int bl_CaptureGroupSliceCtrl(uint32_t g, const uint32_t* s) override {
    // The longest list: all sixteen values are read whatever the group, so an array of 16 is long
    // enough for each family here.
    return ZAR8n16_bl_CaptureGroupSliceCtrl(g, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7],
                                            s[8], s[9], s[10], s[11], s[12], s[13], s[14], s[15]);
  }
};

struct Kev8n16 final : CaptureLibrary {
  COMMON_FORWARDS(KEV8n16_)
  OSD_FORWARDS(KEV8n16_)
  int bl_CaptureGroupSliceCtrl(uint32_t g, const uint32_t* s) override {
    // Four values, as for Torva100, although the on-screen macro is the one Zar8n16 uses; the
    // slice count does not follow from the choice of macros.
    return KEV8n16_bl_CaptureGroupSliceCtrl(g, s[0], s[1], s[2], s[3]);
  }
};

}  // namespace

// The pointer is not owned by the caller and must not be deleted; it stays valid until static
// objects are destroyed at exit. Asking twice for one family gives the same object, so all users
// of that family share it.
CaptureLibrary* VelMaR2DLibrary(BoardClass family) {
  // The first call constructs all five objects, whichever family it asks for. The language makes
  // that construction thread-safe, but calls made later through the returned pointer get no
  // locking here.
  static Torva200 torva200;
  static Torva100 torva100;
  static Torva50 torva50;
  static Zar8n16 zar8n16;
  static Kev8n16 kev8n16;
  switch (family) {
    case BoardClass::kTorva200: return &torva200;
    case BoardClass::kTorva100: return &torva100;
    case BoardClass::kTorva50: return &torva50;
    case BoardClass::kZar8n16: return &zar8n16;
    case BoardClass::kKev8n16: return &kev8n16;
    // A class outside the five PCI families has no object here, so callers have to test for
    // nullptr before the first call. The build without the capture library gives the same answer
    // for every class.
    default: return nullptr;
  }
}

}  // namespace dvr::board
