/*
 * Forwards each call straight to a CDirector held by reference, adding no state, lock or retry, so
 * threading and blocking behaviour are entirely the board object's own.
 */
#pragma once
// The board object seen through the narrow interfaces of the alarm monitor
// and the capture threads.
#include "alarm_monitor.h"
#include "board/director.h"
#include "capture_thread.h"

namespace dvr::engine {

class DirectorAlarmBoard final : public AlarmBoard {
 public:
  explicit DirectorAlarmBoard(board::CDirector& d) : d_(d) {}
  bool DIGITALIN_SIGNAL(uint32_t (&values)[16], const uint8_t (&pair)[2]) override {
    // The pair travels as one array but the board takes its two bytes separately, in index order;
    // any nonzero result becomes true.
    return d_.DIGITALIN_SIGNAL(values, pair[0], pair[1]) != 0;
  }
  bool DIGITALOUT_SIGNAL(uint16_t word, const uint8_t (&pair)[2]) override {
    return d_.DIGITALOUT_SIGNAL(word, pair[0], pair[1]) != 0;
  }
  bool WDOGEnable(uint32_t value) override { return d_.WDOGEnable(value) != 0; }
  bool WDOGDisable() override { return d_.WDOGDisable() != 0; }

 private:
  // Not owned: the board must outlive this adapter.
  board::CDirector& d_;
};

class DirectorFrameSource final : public FrameSource {
 public:
  explicit DirectorFrameSource(board::CDirector& d) : d_(d) {}
  uint32_t LockWait4GetImageAddr(uint32_t camera, uint8_t** picture, uint8_t** stream, uint32_t* stream_length,
                                 uint8_t* key_frame) override {
    // The result code passes through unchanged, not reduced to a bool. The board reuses its
    // picture buffer after the unlock, which is why CFramePipeline::KeepPicture copies unwritten
    // frames.
    return d_.LockWait4GetImageAddr(camera, picture, stream, stream_length, key_frame);
  }
  void UnLockWait4GetImageAddr(uint32_t camera) override { d_.UnLockWait4GetImageAddr(camera); }
  double FrameStamp(uint32_t camera) override { return d_.FrameStamp(camera); }
  void CancelLockWait4GetImageAddr(uint32_t camera) override { d_.CancelLockWait4GetImageAddr(camera); }

 private:
  board::CDirector& d_;
};

}  // namespace dvr::engine
