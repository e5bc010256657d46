#pragma once
// The motion page (page 4): the zone editor over the live picture, the zone
// buttons and Preview, the camera buttons, the sensitivity and duration
// sliders, the night period, the class and output-mask choices, the output
// buttons and the two alarm sounds; the detector's verdict drawn at its
// indicator. The page's logic is MotionPage's; this only shows it. Combo,
// check and slider handlers run on the user's actions only; the night edit's
// handler also when the page sets its text.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <array>
#include <functional>

#include "area_view.h"
#include "motion_page.h"
#include "skinned_page.h"
#include "ui/skin_slider.h"

namespace dvr::setup {

class CMotionPageWidget : public CSkinnedPage {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path folder;
    int language = 0;
    bool pal = false;
    bool usb = false;
    bool fourCameras = false;
    // With the USB capture box: the schedule page, which carries the zone
    // editor, the zone buttons, the night controls, the day sensitivity's
    // value and the running figure; this page's handlers act on them there.
    QWidget* usbHost = nullptr;
  };
  CMotionPageWidget(QWidget* parent, MotionPage& page, const Options& options, CPreviewCompositor* preview,
                    LossPictureSource* loss);

  // Everything shown again from the page's state.
  void ShowState();
  // The running figure drawn again from the page's stored verdict.
  void ShowMotionState();

  ui::CSkinButton* previewButton() const { return preview_; }
  ui::CSkinButton* insertButton() const { return insert_; }
  ui::CSkinButton* allAreaButton() const { return allArea_; }
  ui::CSkinButton* clearButton() const { return clear_; }
  ui::CSkinButton* allClearButton() const { return allClear_; }
  ui::CSkinButton* cameraButton(int camera) const { return cameras_[camera]; }
  ui::CSkinButton* outputButton(int n) const { return outputs_[n - 1]; }
  CAreaViewWidget* areaView() const { return area_; }
  QComboBox* shapeList() const { return shape_; }
  QLineEdit* nightEdit() const { return nightEdit_; }
  QCheckBox* typeBox(int cls) const { return type_[cls - 1]; }
  QCheckBox* nightBox() const { return night_; }
  QSpinBox* nightSpin() const { return nightSpin_; }
  QWidget* figure() const { return figure_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QCheckBox* Box(int x, int y, const char* name);
  void Wire(ui::CSkinButton* button, std::function<void()> act);
  void Toggle(ui::CSkinButton* b, bool pressed, bool& shown);

  MotionPage& page_;
  const bool usb_;
  QWidget* carrier_;  // where the zone, night and indicator controls live
  CAreaViewWidget* area_ = nullptr;
  ui::CSkinButton *preview_ = nullptr, *insert_ = nullptr, *allArea_ = nullptr, *clear_ = nullptr,
                  *allClear_ = nullptr;
  std::array<ui::CSkinButton*, 16> cameras_{}, outputs_{};
  std::array<bool, 16> cameraShown_{}, outputShown_{};
  bool previewShown_ = false, insertShown_ = false, clearShown_ = false;
  ui::CSkinSlider *day_ = nullptr, *duration_ = nullptr;
  QLabel *dayText_ = nullptr, *durationText_ = nullptr;
  QCheckBox* night_ = nullptr;
  QComboBox *nightStart_ = nullptr, *nightEnd_ = nullptr, *shape_ = nullptr;
  QLineEdit* nightEdit_ = nullptr;
  QSpinBox* nightSpin_ = nullptr;
  std::array<QCheckBox*, 2> type_{}, do_{}, beep_{}, wav_{};
  std::array<QPushButton*, 2> browse_{};
  std::array<QLineEdit*, 2> path_{};
  std::array<QPixmap, 4> indicator_;
  QWidget* figure_ = nullptr;
};

}  // namespace dvr::setup
