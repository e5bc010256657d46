#pragma once
// What the viewer's model asks of its windows. Every call has a default that
// does nothing, so the model runs and is tested without any window.
#include "viewer/pane_slot.h"

namespace dvr::client {

// Control identifiers of the main window's buttons.
namespace ctl {
inline constexpr int kExit = 1000;
inline constexpr int kSaveSearch = 1030;
inline constexpr int kReport = 1031;
inline constexpr int kSplitFirst = 1035;    // 1035-1038: 1, 4, 9, 16 panes
inline constexpr int kChannelFirst = 1039;  // 1039-1054: channel buttons 1-16
inline constexpr int kMonitoring = 1096;
inline constexpr int kPtzCamUp = 1142;
inline constexpr int kPtzCamDown = 1143;
inline constexpr int kLan = 1160;
inline constexpr int kIsdn = 1161;
inline constexpr int kPstn = 1162;
inline constexpr int kLogSetup = 1164;
inline constexpr int kEventLog = 1167;
}  // namespace ctl

class ViewerView {
 public:
  virtual ~ViewerView() = default;

  // The view-mode object (live view or remote search), paused around changes.
  virtual void PauseView() {}
  virtual void ResumeView() {}
  // The command senders of the connections.
  virtual void SendCommands() {}
  virtual void SendAudioCommandsLan() {}

  // The video area's back buffer; each call repaints what it drew.
  virtual void EraseVideoArea() {}
  virtual void FillPaneGrey(const PaneRect&) {}
  virtual void DrawLossPicture(const PaneRect&) {}
  virtual void SetSplit(int /*perSide*/, int /*first*/) {}
  virtual void DrawPaneEdges(OptionalPoint) {}
  virtual void DrawMarkDot(int /*pane*/, const PaneRect&, bool /*marked*/) {}

  // Buttons: enabled or not, latched (shown pressed) or not.
  virtual void SetButtonLook(int /*id*/, bool /*enabled*/, bool /*latched*/) {}
  virtual void EnableButton(int /*id*/, bool /*enabled*/) {}
  // The remote search dialogs of the connections.
  virtual void EnablePlaybackDialog(bool) {}
  virtual void EnableRecordList(bool) {}
};

}  // namespace dvr::client
