#pragma once
// How the recorder ends: end types, the exit code each sets, the hand-over
// value written for the other programs, and what runs after the window closes.
#include <cstdint>
#include <functional>
#include <string>

#include "base/status.h"

namespace dvr::recorder {

// End types (a byte of the main window).
inline constexpr uint8_t kEndCancel = 0, kEndRestart = 1, kEndShutdown = 2, kEndRecorder = 3, kEndSetup = 4,
                         kEndSearch = 5;

// The process's exit status when the recorder could not start (the board,
// the store or the capture did not come up): non-zero, and apart from the
// exit codes that start another program.
inline constexpr int kStartFailedStatus = 2;

// Exit code after an end type; end type 3 (and anything unknown) keeps `current`.
uint8_t ExitCodeFor(uint8_t end_type, uint8_t current);

// What the process does once the main window has closed.
struct AfterExit {
  std::string program;  // sibling to start ("Setup", "Search"), empty for none
  bool powerOff = false;
  bool reboot = false;
};
AfterExit AfterExitFor(uint8_t exit_code);

// What the recorder shows when a hand-over to Setup (end type 4) or Search
// (end type 5) cannot be made because its flag was not written (`why`).
std::string HandOverRefusedText(uint8_t end_type, const std::string& why);

// The end sequence of the main window, apart from its widgets. `writeAutoExcute`
// stores the hand-over value; `hideWindows`/`enableWindows`/`closeWindow` are the
// window side. EndRecorder returns true when the recorder ends.
//
// A hand-over (end type 4 or 5 with close: the Setup login, Back Up, the
// scheduled backup) ends the recorder only once the program it starts is
// known not to run already (`reserveNext` takes that program's instance lock
// for it) and its hand-over value is written: the program started next goes
// by it, and one started without it would not start the recorder again. When
// either fails nothing ends and nothing is left written: `handOverRefused` is
// told why, and the recorder goes on recording.
class RecorderEnd {
 public:
  struct Hooks {
    std::function<Status(int)> writeAutoExcute;
    std::function<void(bool)> enableWindows;
    std::function<void()> hideWindows;
    std::function<void()> closeWindow;
    std::function<void(const std::string&)> handOverRefused;
    // Takes the instance lock of the program that end type 4 or 5 starts;
    // why not when it runs already or cannot be locked. `releaseNext` lets
    // it go again.
    std::function<Status(uint8_t end_type)> reserveNext;
    std::function<void()> releaseNext;
  };
  explicit RecorderEnd(Hooks hooks) : hooks_(std::move(hooks)) {}

  // Sets the end type and hand-over value, then ends (close flag as given).
  // False when nothing ends (a cancel, or a hand-over refused).
  bool End(uint8_t end_type, int auto_excute, bool close = true);
  // Without close: settings missing while the window is created (end towards Setup).
  bool EndForMissingSettings() { return End(kEndSetup, 1, false); }

  uint8_t endType() const { return endType_; }
  int autoExcute() const { return autoExcute_; }
  uint8_t exitCode() const { return exitCode_; }
  bool ended() const { return ended_; }
  // The start failed for good: the process ends with kStartFailedStatus
  // unless its exit code starts another program.
  void MarkStartFailed() { startFailed_ = true; }
  int processStatus() const { return startFailed_ && exitCode_ == 0 ? kStartFailedStatus : exitCode_; }
  // The end came from the recorder's Setup login (not from missing settings):
  // Setup may then open without asking again.
  bool handsOverToSetup() const { return ended_ && endType_ == kEndSetup && closed_; }

 private:
  Hooks hooks_;
  uint8_t endType_ = kEndCancel;
  int autoExcute_ = 0;
  uint8_t exitCode_ = 0;
  bool ended_ = false;
  bool startFailed_ = false;
  bool closed_ = false;
};

}  // namespace dvr::recorder
