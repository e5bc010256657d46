#pragma once
// The manual record window (one button that records every enabled camera)
// and the shutdown window (restart, shut down or leave the program).
#include <array>
#include <string>

#include "console_host.h"
#include "main_layout.h"

namespace dvr::console {

class ManualRecordPanel {
 public:
  ManualRecordPanel(ConsoleHost& host, bool ptzAvailable) : host_(host), ptzAvailable_(ptzAvailable) {}
  // Shows the main window's state without logging.
  void SetState(int on) { state_ = on ? 1 : 0; }
  // The button: logs 105 (on) or 106 (off) and tells the main window.
  void OnToggle();
  // A double click hands the panel to the PTZ window when a camera has PTZ.
  void OnDoubleClick();
  int state() const { return state_; }
  static std::string BackgroundFile(bool usbBox);

 private:
  ConsoleHost& host_;
  bool ptzAvailable_;
  int state_ = 0;
};

class ShutdownPanel {
 public:
  explicit ShutdownPanel(ConsoleHost& host) : host_(host) {}
  // 1 restart, 2 shut down, 3 leave the program; the chosen button is disabled.
  void Choose(int n);
  // The choice whose button or text lies under a click, or 0.
  static int HitTest(Point p);
  void Ok();
  void Cancel();
  int choice() const { return choice_; }
  // Enabled state of the three choice buttons.
  std::array<bool, 3> ChoiceEnabled() const;

 private:
  ConsoleHost& host_;
  int choice_ = 0;
};

}  // namespace dvr::console
