/*
 * Checks the arguments of each board call that needs it, then hands the call to the capture
 * library and returns the library's own answer. Refused arguments give a nonzero code from the
 * uint32_t methods and 0 from the int methods. The digital I/O box is opened on the way into
 * BoardOpen or BoardOpenEx, so one of these has to run before BoardInit for the beeper and
 * watchdog settings to reach it. From then on BoxInUse decides per call whether digital input and
 * output go to the box or to the library.
 */
#include "board/pci_director.h"

namespace dvr::board {
namespace {

// Result of a search or a detail call when the caller gave no record.
constexpr uint32_t kNoRecord = 31;
// Lock result for a camera the board does not have.
constexpr uint32_t kNoSuchCamera = 1;

}  // namespace

// Copies the sizes from the board type into the base's Geometry in this fixed order. The library
// and the box are kept by reference and must outlive the director.
CDirectorPci::CDirectorPci(const BoardTypeInfo& type, CaptureLibrary& library, DioPort& dio)
    : CDirector(Geometry{type.max_input_adc, type.max_channel, type.channel_per_adc,
                         type.adc_count, type.channel_per_group, type.schedule_channel}),
      library_(library),
      dio_(dio) {}

uint32_t CDirectorPci::VeLTBDSearch(SearchRecord* record) {
  if (record == nullptr) return kNoRecord;
  // The library writes the count straight into the record. Its code is returned as it came, even
  // when the count has to be cut afterwards.
  const uint32_t code = library_.dw_VeLTBDSearch(&record->count);
  // The count comes from the device: never let it run past the record.
  if (record->count > kMaxBoards) record->count = kMaxBoards;
  return code;
}

uint32_t CDirectorPci::VeLTBDDetailInfo(uint32_t index, DetailRecord* detail, uint32_t,
                                        WindowHandle) {
  // The index goes to the library unchecked; the last two parameters are not used for PCI boards.
  if (detail == nullptr) return kNoRecord;
  return library_.dw_VeLTBDDetailInfo(index, detail->word);
}

void CDirectorPci::OpenBoxFirst() {
  // A second board open finds the box open and leaves it alone. The result of Open is not looked
  // at: if the box stays closed, BoxInUse is false and digital I/O goes through the library
  // instead.
  if (use_dio_box_ == 1 && !dio_.IsOpen()) dio_.Open();
}

uint32_t CDirectorPci::BoardOpen(uint32_t ntsc, uint32_t index,
                                 const uint32_t formats[kMaxCameras]) {
  OpenBoxFirst();
  // Stands in for a null format list, so the library gets an array of zeros instead of a null
  // pointer. Being static, it stays valid after the call returns.
  static constexpr uint32_t kAllOff[kMaxCameras] = {};
  return library_.dw_BoardOpen(ntsc, index, formats ? formats : kAllOff);
}

uint32_t CDirectorPci::BoardOpenEx(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  OpenBoxFirst();
  return library_.dw_BoardOpenEx(a, b, c, d);
}

uint32_t CDirectorPci::BoardInit(uint32_t beep_use, uint32_t watchdog_use) {
  // The box gets its settings before the library's init. With no open box both values are dropped,
  // since the library's init takes no arguments.
  if (BoxInUse()) {
    dio_.SetBeep(beep_use);
    dio_.SetWatchDog(watchdog_use);
  }
  return library_.dw_BoardInit();
}

uint32_t CDirectorPci::BoardInitEx(uint32_t a) { return library_.dw_BoardInitEx(a); }

void CDirectorPci::BoardClose() {
  // The test has to come before the library's close and guards the box: one that was not opened or
  // is not in use gets no Close call.
  if (BoxInUse()) dio_.Close();
  library_.no_BoardClose();
}

int CDirectorPci::GetCAPTURE_TIME(uint32_t a) { return library_.bl_GetCAPTURE_TIME(a); }

int CDirectorPci::CAPTUREFRAME_CONTROL(uint32_t a, uint32_t b) {
  return library_.bl_CAPTUREFRAME_CONTROL(a, b);
}

int CDirectorPci::CaptureGroupSliceCtrl(uint32_t group, const uint32_t shares[kMaxCameras]) {
  // Groups count from 0, so with max_input_adc at 4 the groups 0 to 3 pass and 4 gives 0 without a
  // library call.
  if (shares == nullptr || group >= geometry().max_input_adc) return 0;
  return library_.bl_CaptureGroupSliceCtrl(group, shares);
}

int CDirectorPci::CAMERA_SIGNAL(uint32_t values[kMaxCameras]) {
  if (values == nullptr) return 0;
  return library_.bl_CAMERA_SIGNAL(values);
}

int CDirectorPci::DIGITALIN_SIGNAL(uint32_t values[kMaxCameras], uint32_t, uint32_t) {
  if (values == nullptr) return 0;
  if (!BoxInUse()) return library_.bl_DIGITALIN_SIGNAL(values);
  // One read gives all inputs as a bit word, bit i for channel i. A word of 5 sets values[0] and
  // values[2] to 1; the other entries keep what the caller put there, so the array should come in
  // zeroed.
  const uint16_t bits = dio_.Inputs();
  for (int i = 0; i < kMaxCameras; ++i) {
    if (bits & (1u << i)) values[i] = 1;
  }
  return 1;
}

int CDirectorPci::DIGITALOUT_SIGNAL(uint16_t word, uint32_t, uint32_t) {
  // Without the box, repeated words are passed on each time; the memory of the last word serves
  // the box alone.
  if (!BoxInUse()) return library_.bl_DIGITALOUT_SIGNAL(word);
  // The alarm monitor repeats the same word every 100 ms: one box call per change.
  if (word == last_dio_out_) return 1;
  // The box reports success as 0, while this method reports it as 1.
  if (dio_.SetOutputs(word) != 0) return 0;  // not remembered, so the next call retries
  last_dio_out_ = word;
  return 1;
}

int CDirectorPci::WDOGDisable() { return library_.bl_WDOGDisable(); }
int CDirectorPci::WDOGEnable(uint32_t time_value) { return library_.bl_WDOGEnable(time_value); }
uint32_t CDirectorPci::CaptureVideoTransferON() { return library_.dw_CaptureVideoTransferON(); }
void CDirectorPci::CaptureVideoTransferOFF() { library_.no_CaptureVideoTransferOFF(); }

// The PCI boards give a picture only: stream, stream length and key frame flag are left unwritten,
// so a caller must not read them after this call.
uint32_t CDirectorPci::LockWait4GetImageAddr(uint32_t camera, uint8_t** picture, uint8_t**,
                                             uint32_t*, uint8_t*) {
  if (!ValidCamera(camera) || picture == nullptr) return kNoSuchCamera;
  return library_.dw_LockWait4GetImageAddr(camera, picture);
}

uint32_t CDirectorPci::LockWait4GetImageAddrEx(uint32_t camera, uint8_t** picture,
                                               uint32_t* width, uint32_t* height,
                                               uint32_t* stamp) {
  // Camera and picture are checked here; width, height and stamp go to the library as they are,
  // null or not.
  if (!ValidCamera(camera) || picture == nullptr) return kNoSuchCamera;
  return library_.dw_LockWait4GetImageAddrEx(camera, picture, width, height, stamp);
}

void CDirectorPci::UnLockWait4GetImageAddr(uint32_t camera) {
  // A camera number out of range is dropped silently, as there is no result to report it with. The
  // cancel call below does the same.
  if (ValidCamera(camera)) library_.no_UnLockWait4GetImageAddr(camera);
}

void CDirectorPci::CancelLockWait4GetImageAddr(uint32_t camera) {
  if (ValidCamera(camera)) library_.no_CancelLockWait4GetImageAddr(camera);
}

// The shared path of the six colour controls: kind picks the control and the signed value is
// passed on unchanged, so -40 arrives as -40.
int CDirectorPci::Colour(int kind, uint32_t camera, int32_t value) {
  return ValidCamera(camera) ? library_.bl_Colour(kind, camera, value) : 0;
}

// The kinds 0 to 5 are the numbers the library's colour call receives, so they must not be
// renumbered or reordered.
int CDirectorPci::BRIGHTNESSControl(uint32_t camera, int32_t value) { return Colour(0, camera, value); }
int CDirectorPci::CONTRASTControl(uint32_t camera, int32_t value) { return Colour(1, camera, value); }
int CDirectorPci::SHARPNESSControl(uint32_t camera, int32_t value) { return Colour(2, camera, value); }
int CDirectorPci::HUEControl(uint32_t camera, int32_t value) { return Colour(3, camera, value); }
int CDirectorPci::SATURATIONUControl(uint32_t camera, int32_t value) { return Colour(4, camera, value); }
int CDirectorPci::SATURATIONVControl(uint32_t camera, int32_t value) { return Colour(5, camera, value); }

int CDirectorPci::Reserved1(uint32_t) { return 0; }
int CDirectorPci::Reserved2(uint32_t, uint32_t) { return 0; }
int CDirectorPci::Reserved3(uint32_t, uint32_t) { return 0; }

// These getters repeat the sizes taken from the board type at construction; the library is not
// asked.
uint32_t CDirectorPci::i_GetMAX_INPUT_ADC() const { return geometry().max_input_adc; }
uint32_t CDirectorPci::i_GetMAX_CHANNEL() const { return geometry().max_channel; }
uint32_t CDirectorPci::i_GetCHANNEL_PER_ADC() const { return geometry().channel_per_adc; }
uint32_t CDirectorPci::i_GetADC_COUNT() const { return geometry().adc_count; }
uint32_t CDirectorPci::i_GetCHANNEL_PER_GROUP() const { return geometry().channel_per_group; }
uint32_t CDirectorPci::i_GetSCHEDULE_CHANNEL() const { return geometry().schedule_channel; }

}  // namespace dvr::board
