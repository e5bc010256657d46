#pragma once
// What the PTZ window does, without its widgets: the enabled cameras and the one
// chosen, the dispatcher holding that camera's protocol with its port open, the
// held buttons with their repeat threads, the three toggles, the manual record
// button and the viewers' remote commands.
//
// Every call comes from the user-interface thread; only the repeat threads of
// held buttons send from their own threads. The camera never changes and the
// protocol object is never released while a repeat thread runs.
#include <cstdint>

#include "ptz/ptz_cameras.h"
#include "ptz/ptz_control.h"
#include "ptz/ptz_hold.h"

namespace dvr::console {

// What the PTZ window asks of the main window.
class PtzWindowHost {
 public:
  virtual ~PtzWindowHost() = default;
  // Starts (1) or stops (0) manual recording.
  virtual void SetManualRecord(int on) = 0;
  // Hands the side panel to the manual record window.
  virtual void ShowManualRecordPanel() = 0;
};

// Who pressed a button.
inline constexpr uint64_t kPtzMouse = 0;
inline constexpr uint64_t kPtzRemote = 1;

class CPtzWindowLogic {
 public:
  // The context's clock paces the repeats and the protocols' waits.
  explicit CPtzWindowLogic(PtzWindowHost& host, ptz::PtzContext context = {});
  ~CPtzWindowLogic();  // Close()
  CPtzWindowLogic(const CPtzWindowLogic&) = delete;
  CPtzWindowLogic& operator=(const CPtzWindowLogic&) = delete;

  // Takes the cameras, chooses the first enabled one and opens its protocol.
  void Init(const ptz::PtzCameras& cameras);
  // Lets every held button go (their stops are sent) and releases the protocol.
  void Close();

  void EnablePanelSwitch(uint8_t on) { panelSwitch_ = on; }
  void SetManualRecordState(uint8_t on) { manualRecord_ = on; }
  // The Manual Record button: flips the state and tells the main window.
  void OnManualRecord();
  // A click on the window's background gives the panel to the manual record
  // window while panel switching is on.
  void OnBackgroundClick();

  // Next and previous enabled camera; the toggles are cleared and the camera's
  // protocol and port are opened anew, even when the camera stays the same.
  void OnCamUp();
  void OnCamDown();
  void OnAutoPan();
  void OnLight();
  void OnPower();

  // A command button pressed and let go (command types of ptz::PtzCommandType).
  void Press(int commandType, uint64_t source = kPtzMouse);
  void Release(int commandType);

  // A viewer's command (camera << 24 | code << 16 | press << 8); acted on only
  // while the window is shown.
  void OnRemoteCommand(uint32_t wparam);
  // Hiding the window lets every held button go: the window no longer hears
  // the releases.
  void SetShown(bool shown);

  // Sends a command button's operation to the current camera (also from the
  // repeat threads).
  void SendCommand(int flag, int commandType);
  // Protocol index of the current camera; -1 when no camera is enabled.
  int GetCurrentModel() const;

  int currentCamera() const { return cameras_.current(); }
  int enabledCount() const { return cameras_.count(); }
  // Button groups the current camera's protocol offers (ptz::PtzButtonGroup).
  uint8_t buttonGroups() const;
  bool autoPan() const { return autoPan_; }
  bool light() const { return light_; }
  bool power() const { return power_; }
  uint8_t manualRecord() const { return manualRecord_; }
  bool shown() const { return shown_; }
  bool isHeld(int commandType) const { return hold_.IsHeld(commandType); }
  bool isRepeating(int commandType) const { return hold_.IsRepeating(commandType); }
  const ptz::CPtzControl& control() const { return control_; }

 private:
  void OpenCurrent();
  // Ends the repeat threads, runs `choose` on the camera list and opens the
  // current camera's protocol.
  template <typename F>
  void ChangeCamera(F choose);
  void ResetToggles() { autoPan_ = light_ = power_ = false; }
  void Toggle(bool& latch, ptz::PtzOp op);
  void ReleaseAll();

  PtzWindowHost& host_;
  ptz::CPtzControl control_;
  ptz::CPtzCameraList cameras_;
  ptz::CPtzHold hold_;
  uint8_t panelSwitch_ = 0;
  uint8_t manualRecord_ = 0;
  bool autoPan_ = false, light_ = false, power_ = false;
  bool shown_ = false;
};

}  // namespace dvr::console
