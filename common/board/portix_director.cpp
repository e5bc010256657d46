/*
 * Translates between the director interface and the USB capture library, which reports success as
 * 1 where the director's uint32_t calls report it as 0. Parameters that choose a board or camera
 * are ignored, since there is one box with one camera. Operations the box does not have answer
 * with fixed values and do not touch the library. The search result lives outside the object
 * behind two pointers, while the last frame's addresses and time stamp are kept in the object for
 * FrameStamp and the other readers.
 */
#include "board/portix_director.h"

namespace dvr::board {
namespace {

// Codes the callers show for a failed driver open, board open and board init.
constexpr uint32_t kDetailFailed = 32, kOpenFailed = 33, kInitFailed = 31;

}  // namespace

// Both flag pointers are used without a null check and must stay valid for the object's life. They
// are shared state: a new director finds the result of an earlier search.
CDirectorPortix::CDirectorPortix(const BoardTypeInfo& type, PortixFunctions& library, bool* searched, bool* found)
    : CDirector(Geometry{type.max_input_adc, type.max_channel, type.channel_per_adc, type.adc_count,
                         type.channel_per_group, type.schedule_channel}),
      library_(library),
      searched_(searched),
      found_(found) {}

uint32_t CDirectorPortix::VeLTBDSearch(SearchRecord* record) {
  // The searched flag is set before the library is called, so a search that found nothing counts
  // too and later calls return 1 from the stored result.
  if (!*searched_) {
    // The box is searched once per process.
    *searched_ = true;
    *found_ = library_.bl_VeLTBDSearch() == 1;
    if (!*found_) return 1;
  } else if (!*found_) {
    return 1;
  }
  // A null record is allowed and then just the code tells the result. On failure the record is not
  // touched; on success it is cleared first, so that one box of this type is all it holds.
  if (record) {
    *record = SearchRecord{};
    record->count = 1;
    record->type[0] = kTypePortix;
  }
  return 0;
}

uint32_t CDirectorPortix::VeLTBDDetailInfo(uint32_t, DetailRecord*, uint32_t, WindowHandle main_window) {
  // The window is the one argument that matters here. The detail record is not filled, so callers
  // must not read it for this box.
  return library_.bl_VeLTBDDetailInfo(main_window) == 1 ? 0 : kDetailFailed;
}

uint32_t CDirectorPortix::BoardOpen(uint32_t, uint32_t, const uint32_t*) {
  return library_.bl_BoardOpen() == 1 ? 0 : kOpenFailed;
}

uint32_t CDirectorPortix::BoardOpenEx(uint32_t, uint32_t, uint32_t, uint32_t) {
  // The four arguments have no counterpart in the library, so this does the same as BoardOpen.
  return library_.bl_BoardOpen() == 1 ? 0 : kOpenFailed;
}

// Despite its different prefix this function also reports success as 1.
uint32_t CDirectorPortix::BoardInit(uint32_t, uint32_t) { return library_.dw_BoardInit() == 1 ? 0 : kInitFailed; }
uint32_t CDirectorPortix::BoardInitEx(uint32_t) { return 0; }

void CDirectorPortix::BoardTableSet(const UsbBoxTable& table) {
  // The library takes the table by position, so the order of these seven values is part of the
  // call and must not follow a reordered struct.
  const uint32_t values[7] = {table.width,  table.height,      table.fixed6,        table.frame_rate,
                              table.fixed2, table.video_input, table.video_standard};
  library_.no_BoardTableSet(values);
}

int CDirectorPortix::BoardStart() { return library_.bl_BoardStart(); }
void CDirectorPortix::BoardStop() { library_.no_BoardStop(); }
void CDirectorPortix::BoardClose() { library_.no_BoardClose(); }
int CDirectorPortix::GetCAPTURE_TIME(uint32_t) { return 1; }
int CDirectorPortix::CAPTUREFRAME_CONTROL(uint32_t, uint32_t) { return 1; }
int CDirectorPortix::CaptureGroupSliceCtrl(uint32_t, const uint32_t*) { return 1; }

int CDirectorPortix::CAMERA_SIGNAL(uint32_t values[kMaxCameras]) {
  // The entry is written only when there is a signal and the result is 0 either way. A caller
  // therefore clears values[0] first and reads the answer from there.
  if (library_.bl_CAMERA_SIGNAL() == 1 && values) values[0] = 1;
  return 0;
}

int CDirectorPortix::DIGITALIN_SIGNAL(uint32_t*, uint32_t, uint32_t) { return 0; }
int CDirectorPortix::DIGITALOUT_SIGNAL(uint16_t, uint32_t, uint32_t) { return 0; }
int CDirectorPortix::WDOGDisable() { return 1; }
int CDirectorPortix::WDOGEnable(uint32_t) { return 0; }
uint32_t CDirectorPortix::LiveVideoShape(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t CDirectorPortix::CaptureVideoTransferON() { return 0; }
void CDirectorPortix::CaptureVideoTransferOFF() {}

uint32_t CDirectorPortix::LockWait4GetImageAddr(uint32_t, uint8_t** picture, uint8_t** stream,
                                                uint32_t* stream_length, uint8_t* key_frame) {
  // The library fills locals first, so a failed wait leaves the caller's variables and the
  // remembered frame as they were.
  uint8_t* s = nullptr;
  uint8_t* p = nullptr;
  uint32_t length = 0;
  uint8_t key = 0;
  double time = 0;
  if (library_.bl_LockWait4GetImageAddr(&s, &length, &p, &key, &time) != 1) return 1;
  // Remembered even when the caller passes null for an output. These are the library's addresses,
  // not copies of the frame.
  stream_ = s;
  picture_ = p;
  time_ = time;
  // Each output is optional; a caller that wants just the stream passes null for the picture.
  if (picture) *picture = p;
  if (stream) *stream = s;
  if (stream_length) *stream_length = length;
  if (key_frame) *key_frame = key;
  return 0;
}

uint32_t CDirectorPortix::LockWait4GetImageAddrEx(uint32_t, uint8_t**, uint32_t*, uint32_t*, uint32_t*) { return 0; }
void CDirectorPortix::UnLockWait4GetImageAddr(uint32_t) { library_.no_UnLockWait4GetImageAddr(); }
void CDirectorPortix::CancelLockWait4GetImageAddr(uint32_t) {}
// Gives -1 until a first frame has been handed out.
double CDirectorPortix::FrameStamp(uint32_t) const { return time_; }

int CDirectorPortix::BRIGHTNESSControl(uint32_t, int32_t v) {
  // The register takes one byte, so the cast keeps the low eight bits: -40 is sent as 216 and 300
  // as 44. The other colour controls do the same.
  return library_.bl_Colour(kPortixBrightness, static_cast<uint8_t>(v));
}
int CDirectorPortix::CONTRASTControl(uint32_t, int32_t v) {
  return library_.bl_Colour(kPortixContrast, static_cast<uint8_t>(v));
}
int CDirectorPortix::SHARPNESSControl(uint32_t, int32_t v) {
  return library_.bl_Colour(kPortixSharpness, static_cast<uint8_t>(v));
}
int CDirectorPortix::SATURATIONUControl(uint32_t, int32_t v) {
  return library_.bl_Colour(kPortixSaturationU, static_cast<uint8_t>(v));
}
int CDirectorPortix::SATURATIONVControl(uint32_t, int32_t v) {
  return library_.bl_Colour(kPortixSaturationV, static_cast<uint8_t>(v));
}
int CDirectorPortix::HUEControl(uint32_t, int32_t v) {
  return library_.bl_Colour(kPortixHue, static_cast<uint8_t>(v));
}
int CDirectorPortix::TVOUT(uint32_t) { return 1; }
// Fixed at 1 whatever the type data says; the getters below use the type data.
uint32_t CDirectorPortix::i_GetMAX_INPUT_ADC() const { return 1; }
uint32_t CDirectorPortix::i_GetMAX_CHANNEL() const { return geometry().max_channel; }
uint32_t CDirectorPortix::i_GetCHANNEL_PER_ADC() const { return geometry().channel_per_adc; }
uint32_t CDirectorPortix::i_GetADC_COUNT() const { return geometry().adc_count; }
uint32_t CDirectorPortix::i_GetCHANNEL_PER_GROUP() const { return geometry().channel_per_group; }
uint32_t CDirectorPortix::i_GetSCHEDULE_CHANNEL() const { return geometry().schedule_channel; }

}  // namespace dvr::board
