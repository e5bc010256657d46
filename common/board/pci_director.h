/*
 * Gives the PCI board classes one common implementation of the director interface, so that a
 * family class adds just the calls its boards have beyond it. Derived classes reach the hardware
 * through library() and check camera numbers with ValidCamera. The choice between library and
 * digital I/O box stays private here, resting on the inherited use_dio_box_ flag and the box's
 * open state.
 */
#pragma once
// What the five PCI board families share: each operation forwards to the
// family's functions of the capture board library; with the use-DIO-box flag,
// digital in and out, beeper and watchdog go to the USB digital I/O box.
#include "board/board_types.h"
#include "board/capture_library.h"
#include "board/dio_port.h"
#include "board/director.h"

namespace dvr::board {

// Cannot be created on its own, because its constructor is protected; the family classes pass in
// the board type, the library and the box.
class CDirectorPci : public CDirector {
 public:
  uint32_t VeLTBDSearch(SearchRecord* record) override;
  uint32_t VeLTBDDetailInfo(uint32_t index, DetailRecord* detail, uint32_t one,
                            WindowHandle main_window) override;
  uint32_t BoardOpen(uint32_t ntsc, uint32_t index, const uint32_t formats[kMaxCameras]) override;
  uint32_t BoardOpenEx(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
  uint32_t BoardInit(uint32_t beep_use, uint32_t watchdog_use) override;
  uint32_t BoardInitEx(uint32_t a) override;
  void BoardClose() override;
  int GetCAPTURE_TIME(uint32_t a) override;
  int CAPTUREFRAME_CONTROL(uint32_t a, uint32_t b) override;
  int CaptureGroupSliceCtrl(uint32_t group, const uint32_t shares[kMaxCameras]) override;
  int CAMERA_SIGNAL(uint32_t values[kMaxCameras]) override;
  // The two config words of this call and the next are ignored by the implementation here.
  int DIGITALIN_SIGNAL(uint32_t values[kMaxCameras], uint32_t config_a, uint32_t config_b) override;
  int DIGITALOUT_SIGNAL(uint16_t word, uint32_t config_a, uint32_t config_b) override;
  int WDOGDisable() override;
  int WDOGEnable(uint32_t time_value) override;
  uint32_t CaptureVideoTransferON() override;
  void CaptureVideoTransferOFF() override;
  // Of the output pointers only picture is written for PCI boards.
  uint32_t LockWait4GetImageAddr(uint32_t camera, uint8_t** picture, uint8_t** stream,
                                 uint32_t* stream_length, uint8_t* key_frame) override;
  uint32_t LockWait4GetImageAddrEx(uint32_t camera, uint8_t** picture, uint32_t* width,
                                   uint32_t* height, uint32_t* stamp) override;
  void UnLockWait4GetImageAddr(uint32_t camera) override;
  void CancelLockWait4GetImageAddr(uint32_t camera) override;
  int BRIGHTNESSControl(uint32_t camera, int32_t value) override;
  int CONTRASTControl(uint32_t camera, int32_t value) override;
  int SHARPNESSControl(uint32_t camera, int32_t value) override;
  int HUEControl(uint32_t camera, int32_t value) override;
  int SATURATIONUControl(uint32_t camera, int32_t value) override;
  int SATURATIONVControl(uint32_t camera, int32_t value) override;
  int Reserved1(uint32_t a) override;
  int Reserved2(uint32_t a, uint32_t b) override;
  int Reserved3(uint32_t a, uint32_t b) override;
  uint32_t i_GetMAX_INPUT_ADC() const override;
  uint32_t i_GetMAX_CHANNEL() const override;
  uint32_t i_GetCHANNEL_PER_ADC() const override;
  uint32_t i_GetADC_COUNT() const override;
  uint32_t i_GetCHANNEL_PER_GROUP() const override;
  uint32_t i_GetSCHEDULE_CHANNEL() const override;

 protected:
  CDirectorPci(const BoardTypeInfo& type, CaptureLibrary& library, DioPort& dio);
  CaptureLibrary& library() { return library_; }
  // The parameter is unsigned, so a negative number converted on the way in becomes huge and fails
  // the one comparison.
  static bool ValidCamera(uint32_t camera) { return camera < kMaxCameras; }

 private:
  // Both conditions count: a flag other than 1 keeps an open box unused, and a set flag has no
  // effect while the box is closed.
  bool BoxInUse() { return use_dio_box_ == 1 && dio_.IsOpen(); }
  void OpenBoxFirst();
  int Colour(int kind, uint32_t camera, int32_t value);

  // Neither object is owned. Whoever creates the director keeps both alive for as long as it
  // exists.
  CaptureLibrary& library_;
  DioPort& dio_;
};

}  // namespace dvr::board
