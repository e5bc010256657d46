#pragma once
// What the console windows ask of the main window that owns them. The main
// window implements it; tests use a recording fake.
#include <cstdint>
#include <string>

#include "base/status.h"

namespace dvr::console {

// End types of the recorder (what EndRecorder acts on).
enum class EndType : uint8_t { Cancel = 0, RestartSystem = 1, ShutdownSystem = 2, EndRecorder = 3, Setup = 4, Search = 5 };

class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;
  // Enables or disables together the live view, manual record, PTZ and main windows.
  virtual void EnableWindows(bool on) = 0;
  // Sets the end type and the AutoExcute value, then ends as the end type says
  // (Cancel only enables the windows again).
  virtual void EndRecorder(EndType type, int autoExcute) = 0;
  // Writes AccountInfo and CommonInfo back to the settings file; why not
  // when it did not land (StatusKind::kExists: an account added has an ID
  // the file holds already). Shows nothing: the console says it.
  virtual Status SaveAccounts() = 0;
  virtual void ResetIdleTimer() = 0;
  virtual void SetManualRecord(int on) = 0;
  virtual void WriteLog(int code, int number) = 0;
  // Puts the PTZ window in the side panel in place of the manual record window.
  virtual void ShowPtzPanel() = 0;
  // A message box with an OK button and the program's title.
  virtual void ShowMessage(const std::string& text) = 0;
};

}  // namespace dvr::console
