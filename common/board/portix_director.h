#pragma once
// The USB capture box's board class: one camera, compressed frames from the
// USB capture library, no digital I/O, no slices, no TV output.
#include "board/board_types.h"
#include "board/director.h"
#include "board/portix_functions.h"

namespace dvr::board {

class CDirectorPortix final : public CDirector {
 public:
  // `searched` and `found`: the process's USB box bytes, kept by the factory.
  CDirectorPortix(const BoardTypeInfo& type, PortixFunctions& library, bool* searched, bool* found);

  uint32_t VeLTBDSearch(SearchRecord* record) override;
  uint32_t VeLTBDDetailInfo(uint32_t index, DetailRecord* detail, uint32_t one, WindowHandle main_window) override;
  uint32_t BoardOpen(uint32_t ntsc, uint32_t index, const uint32_t formats[kMaxCameras]) override;
  uint32_t BoardOpenEx(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
  uint32_t BoardInit(uint32_t beep_use, uint32_t watchdog_use) override;
  uint32_t BoardInitEx(uint32_t a) override;
  void BoardTableSet(const UsbBoxTable& table) override;
  int BoardStart() override;
  void BoardStop() override;
  void BoardClose() override;
  int GetCAPTURE_TIME(uint32_t a) override;
  int CAPTUREFRAME_CONTROL(uint32_t a, uint32_t b) override;
  int CaptureGroupSliceCtrl(uint32_t group, const uint32_t shares[kMaxCameras]) override;
  int CAMERA_SIGNAL(uint32_t values[kMaxCameras]) override;
  int DIGITALIN_SIGNAL(uint32_t values[kMaxCameras], uint32_t config_a, uint32_t config_b) override;
  int DIGITALOUT_SIGNAL(uint16_t word, uint32_t config_a, uint32_t config_b) override;
  int WDOGDisable() override;
  int WDOGEnable(uint32_t time_value) override;
  uint32_t LiveVideoShape(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
  uint32_t CaptureVideoTransferON() override;
  void CaptureVideoTransferOFF() override;
  uint32_t LockWait4GetImageAddr(uint32_t camera, uint8_t** picture, uint8_t** stream, uint32_t* stream_length,
                                 uint8_t* key_frame) override;
  uint32_t LockWait4GetImageAddrEx(uint32_t camera, uint8_t** picture, uint32_t* width, uint32_t* height,
                                   uint32_t* stamp) override;
  void UnLockWait4GetImageAddr(uint32_t camera) override;
  // The library's time stamp of the frame handed out last.
  double FrameStamp(uint32_t camera) const override;
  // The library's hand-out waits are bounded: a waiting capture thread
  // returns by itself, so there is nothing to cancel.
  void CancelLockWait4GetImageAddr(uint32_t camera) override;
  int BRIGHTNESSControl(uint32_t camera, int32_t value) override;
  int CONTRASTControl(uint32_t camera, int32_t value) override;
  int SHARPNESSControl(uint32_t camera, int32_t value) override;
  int HUEControl(uint32_t camera, int32_t value) override;
  int SATURATIONUControl(uint32_t camera, int32_t value) override;
  int SATURATIONVControl(uint32_t camera, int32_t value) override;
  int TVOUT(uint32_t camera) override;
  uint32_t i_GetMAX_INPUT_ADC() const override;
  uint32_t i_GetMAX_CHANNEL() const override;
  uint32_t i_GetCHANNEL_PER_ADC() const override;
  uint32_t i_GetADC_COUNT() const override;
  uint32_t i_GetCHANNEL_PER_GROUP() const override;
  uint32_t i_GetSCHEDULE_CHANNEL() const override;

  // The last stream and picture addresses handed out.
  const uint8_t* lastStream() const { return stream_; }
  const uint8_t* lastPicture() const { return picture_; }

 private:
  PortixFunctions& library_;
  bool* searched_;
  bool* found_;
  uint8_t* stream_ = nullptr;
  uint8_t* picture_ = nullptr;
  double time_ = -1;
};

}  // namespace dvr::board
