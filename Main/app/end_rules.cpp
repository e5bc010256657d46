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

bool RecorderEnd::End(uint8_t end_type, int auto_excute, bool close) {
  if (!close) {
    end_type = kEndSetup;
    auto_excute = 1;
  }
  endType_ = end_type;
  autoExcute_ = auto_excute;
  closed_ = close;
  if (end_type == kEndCancel) {
    if (hooks_.enableWindows) hooks_.enableWindows(true);
    return false;
  }
  exitCode_ = ExitCodeFor(end_type, exitCode_);
  if (hooks_.hideWindows) hooks_.hideWindows();
  if (hooks_.writeAutoExcute) hooks_.writeAutoExcute(autoExcute_);
  ended_ = true;
  if (close && hooks_.closeWindow) hooks_.closeWindow();
  return true;
}

}  // namespace dvr::recorder
