/*
 * Settles how the recorder ends and what follows. End checks a hand-over first, then records the
 * end type, derives the exit code and runs the window hooks; once the process is finishing,
 * AfterExitFor turns that code into a program to start, a power-off or a reboot. The codes in the
 * two switches must therefore stay in step.
 */
#include "end_rules.h"

namespace dvr::recorder {

uint8_t ExitCodeFor(uint8_t end_type, uint8_t current) {
  switch (end_type) {
    case kEndRestart: return 32;
    case kEndShutdown: return 16;
    case kEndSetup: return 1;
    case kEndSearch: return 3;
    default: return current;
  }
}

AfterExit AfterExitFor(uint8_t exit_code) {
  AfterExit a;
  switch (exit_code) {
    case 1: a.program = "Setup"; break;
    case 3: a.program = "Search"; break;
    case 16: a.powerOff = true; break;
    case 32: a.reboot = true; break;
    default: break;
  }
  return a;
}

std::string HandOverRefusedText(uint8_t end_type, const std::string& why) {
  const char* to = end_type == kEndSetup ? "Setup" : "Search for the backup";
  return std::string("The recorder cannot hand over to ") + to + ": " + why + ".\nThe recorder goes on recording.";
}

bool RecorderEnd::End(uint8_t end_type, int auto_excute, bool close) {
  if (!close) {
    end_type = kEndSetup;
    auto_excute = 1;
  }
  // The program is reserved and the hand-over value written before anything
  // changes: a refused hand-over leaves the recorder (or an end already
  // settled) as it was.
  const bool handOver = close && (end_type == kEndSetup || end_type == kEndSearch);
  if (handOver) {
    auto refuse = [&](const Status& why) {
      // Once an end is settled the recorder no longer goes on, so the text saying it does is held
      // back.
      if (!ended_ && hooks_.handOverRefused) hooks_.handOverRefused(HandOverRefusedText(end_type, why.message()));
      return false;
    };
    if (hooks_.reserveNext)
      if (const Status reserved = hooks_.reserveNext(end_type); !reserved.ok()) return refuse(reserved);
    if (hooks_.writeAutoExcute)
      if (const Status written = hooks_.writeAutoExcute(auto_excute); !written.ok()) {
        // The lock was taken for a program that will now not be started.
        if (hooks_.releaseNext) hooks_.releaseNext();
        return refuse(written);
      }
  }
  endType_ = end_type;
  autoExcute_ = auto_excute;
  closed_ = close;
  // A cancel records its type but leaves exitCode_ and ended_ as they were.
  if (end_type == kEndCancel) {
    if (hooks_.enableWindows) hooks_.enableWindows(true);
    return false;
  }
  exitCode_ = ExitCodeFor(end_type, exitCode_);
  if (hooks_.hideWindows) hooks_.hideWindows();
  if (!handOver && hooks_.writeAutoExcute) hooks_.writeAutoExcute(autoExcute_);  // a failure is the writer's to say
  // Set before the window closes, so whatever closeWindow sets off already finds ended() true.
  ended_ = true;
  if (close && hooks_.closeWindow) hooks_.closeWindow();
  return true;
}

}  // namespace dvr::recorder
