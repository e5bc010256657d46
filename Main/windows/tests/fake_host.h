/*
 * Answers each host call by storing its arguments or counting it, so a test can drive a window and
 * then read the fields. The -1 starting values tell a call that never came from one that passed 0.
 */
#pragma once
// A main window stand-in that records what the console windows ask of it.
#include <string>
#include <vector>

#include "windows/console_host.h"

namespace dvr::console {

struct FakeHost : ConsoleHost {
  std::vector<std::string> calls;
  std::vector<std::string> messages;
  bool enabled = true;
  int endType = -1, autoExcute = -1, saves = 0, manual = -1, idleResets = 0, ptzPanel = 0;
  std::vector<int> logCodes;

  void EnableWindows(bool on) override {
    enabled = on;
    calls.push_back(on ? "enable" : "disable");
  }
  void EndRecorder(EndType type, int value) override {
    endType = static_cast<int>(type);
    autoExcute = value;
    // Cancel gives the windows back without passing through EnableWindows, so calls gains "end"
    // but no "enable".
    if (type == EndType::Cancel) enabled = true;
    calls.push_back("end");
  }
  Status saveResult;  // what every save returns
  Status SaveAccounts() override {
    ++saves;
    return saveResult;
  }
  void ResetIdleTimer() override { ++idleResets; }
  void SetManualRecord(int on) override { manual = on; }
  void WriteLog(int code, int) override { logCodes.push_back(code); }
  void ShowPtzPanel() override { ++ptzPanel; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

}  // namespace dvr::console
