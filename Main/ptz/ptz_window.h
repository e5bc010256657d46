#pragma once
// The recorder's PTZ window: a 150 x 126 panel beside the live view that moves,
// zooms and focuses the chosen PTZ camera and carries out the viewers' remote
// PTZ commands while it is shown. It shares its place with the manual record
// window. The widgets only forward to CPtzWindowLogic.
#include <array>
#include <filesystem>

#include "ptz_window_logic.h"
#include "windows/hover_button.h"
#include "windows/skinned_window.h"

namespace dvr::console {

class CPtzDlg;

// A move, zoom, focus or limit button: the command goes out while it is held
// (repeated for some protocols) and its stop when it is let go.
class CPtzButton : public CHoverButton {
  Q_OBJECT
 public:
  CPtzButton(CPtzDlg* owner, int commandType);
  int commandType() const { return commandType_; }

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  CPtzDlg* owner_;
  int commandType_;
};

class CPtzDlg : public CSkinnedWindow {
  Q_OBJECT
 public:
  // The buttons by their layout record (35-54).
  enum Control {
    kCamUp = 35, kCamDown, kManualRecord, kLeftUp, kUp, kRightUp, kLeft, kPower, kRight, kLeftDown, kDown,
    kRightDown, kLeftLimit, kRightLimit, kAutoPan, kLight, kZoomOut, kFar, kZoomIn, kNear,
  };
  static constexpr int kFirstControl = kCamUp, kControlCount = 20;

  // Created hidden. Reads PTZINFO.INI and opens the first enabled camera's
  // protocol. `folder` holds the skins; `context.warn` (a warning box when
  // empty) tells of a port that cannot be opened.
  CPtzDlg(QWidget* parent, PtzWindowHost& host, const std::filesystem::path& folder, bool usbBox,
          int languageIndex, ptz::PtzContext context = {});
  ~CPtzDlg() override;

  void EnablePanelSwitch(uint8_t on) { logic_.EnablePanelSwitch(on); }
  void SetManualRecordState(uint8_t on);
  // WM_REMOTE_PTZ's wParam; acted on only while the window is shown.
  void OnRemoteCommand(uint32_t wparam);
  int GetCurrentModel() const { return logic_.GetCurrentModel(); }

  CPtzWindowLogic& logic() { return logic_; }
  CHoverButton* control(Control c) const { return controls_[c - kFirstControl]; }

  static std::string BackgroundFile(bool usbBox);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  friend class CPtzButton;
  // Enables the buttons the camera's protocol offers, shows the toggles'
  // latches and redraws the camera number.
  void Refresh();

  CPtzWindowLogic logic_;
  std::array<CHoverButton*, kControlCount> controls_{};
};

}  // namespace dvr::console
