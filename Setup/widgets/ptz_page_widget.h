#pragma once
// The PTZ page (page 9): the camera buttons, the selected camera's PTZ head
// (check, protocol, speed, COM port, address, pan and tilt speed), "save",
// "test" and the four direction buttons, beside the preview placeholder. The
// page's logic is PtzPage's; this only shows it. Combo, check and slider
// handlers run on the user's actions only.
#include <QCheckBox>
#include <QComboBox>
#include <array>
#include <functional>

#include "ptz_page.h"
#include "skinned_page.h"
#include "ui/skin_slider.h"

namespace dvr::setup {

// A direction button: pressed, it starts the move; let go, or losing the
// mouse while held, it stops it.
class CPtzRepeatButton : public ui::CSkinButton {
  Q_OBJECT
 public:
  CPtzRepeatButton(QWidget* parent, int direction) : ui::CSkinButton(parent), direction_(direction) {}
  int direction() const { return direction_; }

 signals:
  void moveStarted(int direction);
  void moveStopped(int direction);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void Stop();
  const int direction_;
  bool held_ = false;
};

class CPtzPageWidget : public CSkinnedPage {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path folder;
    int language = 0;
    bool fourCameras = false;       // buttons 5-16 hidden
    std::function<void()> onCamera;  // the selected camera changed (placeholder, preview)
    // With the USB capture box: the schedule page, which carries the check,
    // the combos (the model one with its tips), the sliders and the six buttons.
    QWidget* usbHost = nullptr;
  };
  CPtzPageWidget(QWidget* parent, PtzPage& page, const Options& options);

  void ShowState();
  ui::CSkinButton* cameraButton(int n) const { return cameras_[n - 1]; }
  CPtzRepeatButton* directionButton(int direction) const { return directions_[direction]; }
  ui::CSkinButton* saveButton() const { return save_; }
  ui::CSkinButton* testButton() const { return test_; }
  QCheckBox* enableCheck() const { return enable_; }
  QComboBox* modelCombo() const { return model_; }
  QComboBox* baudCombo() const { return baud_; }
  QComboBox* comCombo() const { return com_; }
  QComboBox* addressCombo() const { return address_; }
  ui::CSkinSlider* panSlider() const { return pan_; }
  ui::CSkinSlider* tiltSlider() const { return tilt_; }

 protected:
  void hideEvent(QHideEvent* e) override;

 private:
  PtzPage& page_;
  Options options_;
  std::array<ui::CSkinButton*, 16> cameras_{};
  std::array<bool, 16> cameraSwapped_{};
  std::array<CPtzRepeatButton*, 4> directions_{};
  ui::CSkinButton* save_ = nullptr;
  ui::CSkinButton* test_ = nullptr;
  bool testSwapped_ = false;
  QCheckBox* enable_ = nullptr;
  QComboBox *model_ = nullptr, *baud_ = nullptr, *com_ = nullptr, *address_ = nullptr;
  ui::CSkinSlider *pan_ = nullptr, *tilt_ = nullptr;
};

}  // namespace dvr::setup
