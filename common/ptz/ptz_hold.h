#pragma once
// Press and hold of the PTZ window's command buttons. For protocols that need
// it, a press starts a repeat thread that sends the press again every interval
// while the button is held (the first one an interval after the press); other
// protocols get the press at once. A release ends the repeat thread first and
// then sends the stop, so the stop is always the last frame of a hold.
//
// All calls come from one thread (the window's); the send function is called
// from it and from the repeat threads, so it must be safe for that (the
// dispatcher serialises its operations).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "base/clock.h"

namespace dvr::ptz {

// Command types of the window's buttons.
enum PtzCommandType : int {
  kCmdTiltUp = 0, kCmdTiltDown = 1, kCmdPanRight = 2, kCmdPanLeft = 3,
  kCmdRightUp = 4, kCmdLeftUp = 5, kCmdRightDown = 6, kCmdLeftDown = 7,
  kCmdZoomIn = 8, kCmdZoomOut = 9, kCmdFocusNear = 10, kCmdFocusFar = 11,
  kCmdLeftLimit = 12, kCmdRightLimit = 13,
};
inline constexpr int kPtzCommandTypes = 14;

// Repeat interval of a protocol while a button is held; 0 when it does not repeat.
int PtzRepeatInterval(int model);

class CPtzHold {
 public:
  // flag 1 press, 0 release; the command type of the button.
  using SendFn = std::function<void(int flag, int command_type)>;

  CPtzHold(Clock& clock, SendFn send);
  ~CPtzHold();  // ends every repeat thread; sends nothing
  CPtzHold(const CPtzHold&) = delete;
  CPtzHold& operator=(const CPtzHold&) = delete;

  // `source` names who pressed (0 the mouse, else a remote viewer). A press of
  // a button whose repeat thread runs starts no second thread.
  void Press(int command_type, int model, uint64_t source = 0);
  void Release(int command_type);
  // Ends every repeat thread before the protocol object goes away (camera
  // change, window closing); the buttons stay held and their release still
  // sends the stop.
  void StopRepeats();
  // Releases every button held by a source that went away.
  void ReleaseSource(uint64_t source);

  bool IsHeld(int command_type) const;
  bool IsRepeating(int command_type) const;

 private:
  struct Button {
    bool held = false;
    uint64_t source = 0;
    std::atomic<bool> repeating{false};
    std::thread thread;
  };
  void StopThread(Button& b);
  void RepeatLoop(int command_type, int interval);

  Clock& clock_;
  SendFn send_;
  std::array<Button, kPtzCommandTypes> buttons_;
};

}  // namespace dvr::ptz
