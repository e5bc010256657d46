#pragma once
// What the viewer's model asks of its windows. Every call has a default that
// does nothing, so the model runs and is tested without any window.
#include <cstdint>
#include <memory>
#include <string>

#include "codec/velmar_codec.h"
#include "viewer/pane_slot.h"
#include "viewer/record_list.h"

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

  // --- What the connections show ----------------------------------------------
  // A message box with an OK button ("PolyClient" for refused logins).
  virtual void ShowMessage(const std::string& /*text*/, const std::string& /*caption*/) {}
  // The connection notice: shown while connecting, closed, or left with the
  // error's text (an errno value).
  virtual void ShowConnectProgress() {}
  virtual void EndConnectProgress(bool /*error*/, int /*code*/) {}
  virtual void DrawConnectionIndicator(int /*image*/) {}
  virtual void DrawRecordingIndicator(int /*image*/) {}
  // Kind buttons after a connect, and after the last server went.
  virtual void UpdateModeButtons() {}
  virtual void EnableConnectButtons() {}
  // Monitoring: 1 enabled, 0 or 2 disabled.
  virtual void EnableViewButton(int /*state*/) {}
  virtual void StartRefreshTimer() {}
  // The dial-up link's send (true) and receive lamps, and both reset.
  virtual void DrawActivityLamp(bool /*send*/, bool /*on*/) {}
  virtual void ResetLamps() {}
  virtual void StopRefreshTimer() {}
  // Shows the panes (0), the playback controls (1) or the record list (2).
  virtual void ShowChildPanel(int /*kind*/) {}
  virtual void HideConnInfo() {}

  // --- The LAN site dialog ------------------------------------------------------
  // Its number of site rows, or -1 when it does not exist.
  virtual int LanSiteRows() { return -1; }
  virtual void OnServerAssigned(int /*row*/, int /*server*/) {}
  virtual void OnServerClosed(int /*server*/) {}
  virtual void ResetSite(int /*server*/) {}
  virtual void OnServerConnected(int /*server*/) {}
  // A 64 x 50 picture of a camera's frame; true when the dialog took it.
  virtual bool SetChannelThumbnail(const uint8_t* /*bgrx*/, int /*width*/, int /*height*/, bool /*bottomUp*/,
                                   int /*camera*/, int /*server*/) {
    return false;
  }

  // --- Pictures in the panes (the back buffer, under its lock) -----------------
  // A decoded picture (32-bit pixels, rows bottom-up or top-down) stretched
  // into the rectangle; shown at the next paint.
  virtual void DrawPicture(const PaneRect&, const uint8_t* /*bgrx*/, int /*width*/, int /*height*/,
                           bool /*bottomUp*/) {}
  // The same straight from a decoder's 4:2:0 planes, the same pixels, only
  // those drawn converted. CanDrawYuvPicture: whether a picture of that size
  // can be drawn so into the rectangle (the machine and the stretch allow it).
  virtual bool CanDrawYuvPicture(const PaneRect&, int /*width*/, int /*height*/) { return false; }
  virtual bool DrawYuvPicture(const PaneRect&, const Yuv420View&) { return false; }
  // The date text centred at the top of a pane's cell.
  virtual void DrawPaneStamp(const PaneRect& /*cell*/, const std::string& /*text*/) {}
  // "<server name> : <camera name>" at the bottom of a pane.
  virtual void DrawPaneCaption(int /*pane*/, int /*server*/, int /*camera*/) {}
  // Event mark `mark` (0-5) into the 24 x 24 square.
  virtual void DrawEventMark(const PaneRect& /*square*/, int /*mark*/) {}
  // An emptied pane: grey with a sunken edge.
  virtual void DrawEmptyPane(const PaneRect&) {}

  // --- Remote search -------------------------------------------------------------
  virtual void ClearRecordRows() {}
  // The rows of one server's list, after those shown already.
  virtual void AddRecordRows(std::shared_ptr<const CRecordRows>) {}
  virtual void HideLanDialog() {}
  // The playback controls: a record of `frames` frames, its play state
  // (playing: the slider is locked) and the slider's place. Called on the
  // user-interface thread.
  virtual void SetPlaybackRange(uint32_t /*frames*/) {}
  virtual void ShowPlayState(bool /*playing*/) {}
  virtual void SetPlaybackSlider(uint32_t /*position*/) {}
  // The buffering percentage: value x 100 / total for the connection kind;
  // hidden again (the skin's background there) when no record plays.
  virtual void DrawProgressPercent(uint64_t /*value*/, int /*mode*/, uint64_t /*total*/) {}
  virtual void HideProgressPercent() {}

  // --- Event log and alarm sound -------------------------------------------------
  virtual void AddEventLogLine(int /*colour*/, int /*background*/, const std::string& /*text*/) {}
  virtual void ResetEventLog() {}
};

}  // namespace dvr::client
