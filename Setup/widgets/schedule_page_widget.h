#pragma once
// The schedule page (page 2): the camera buttons and "All", the selected
// camera's recording fields, the mode buttons and the week grid. With the USB
// capture box it is the large page of camera values: its one camera's fields,
// the standard, input, "MD BEEP" and day sensitivity, and the places where the
// motion, audio and PTZ pages put their own controls. The page's logic is
// SchedulePage's; this only shows it. Combo, check and slider handlers run on
// the user's actions only; the edits' handlers also when the page sets them.
#include <QCheckBox>
#include <QComboBox>
#include <array>
#include <functional>

#include "mode_grid_view.h"
#include "schedule_page.h"
#include "skinned_page.h"
#include "ui/keyboard_edit.h"
#include "ui/skin_slider.h"

namespace dvr::setup {

class CSchedulePageWidget : public CSkinnedPage {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path folder;
    int language = 0;
    bool usb = false;
    ui::OnScreenKeyboard* keyboard = nullptr;
    // The USB capture box's day sensitivity slider moved: the motion page
    // shows its value and camera 0's night controls again.
    std::function<void()> daySensitivityMoved;
  };
  CSchedulePageWidget(QWidget* parent, SchedulePage& page, const Options& options);

  // Everything shown again from the page's state.
  void ShowState();

  ui::CSkinButton* modeButton(int mode) const { return modes_[size_t(mode)]; }
  ui::CSkinButton* cameraButton(int n) const { return cameras_[size_t(n - 1)]; }
  ui::CSkinButton* allButton() const { return all_; }
  QCheckBox* enableCheck() const { return enable_; }
  QComboBox* captureCombo() const { return capture_; }
  QComboBox* recordCombo() const { return record_; }
  QComboBox* sizeCombo() const { return size_; }
  QComboBox* preCombo() const { return pre_; }
  QComboBox* postCombo() const { return post_; }
  QComboBox* holdCombo() const { return hold_; }
  QComboBox* codecCombo() const { return codec_; }
  ui::CKeyboardEdit* qualityEdit() const { return quality_; }
  ui::CKeyboardEdit* titleEdit() const { return title_; }
  QCheckBox* noLiveCheck() const { return noLive_; }
  QCheckBox* noSignalCheck() const { return noSignal_; }
  CModeGridView* grid() const { return grid_; }
  QComboBox* standardCombo() const { return standard_; }
  QComboBox* inputCombo() const { return input_; }
  QCheckBox* mdBeepCheck() const { return mdBeep_; }
  ui::CSkinSlider* daySlider() const { return day_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QComboBox* Combo(const char* name, QRect place);
  QCheckBox* Check(const char* name, QPoint at);
  void FillLists();
  void ShowModes();
  void Recolour(const std::vector<GridCell>& cells);

  SchedulePage& page_;
  Options options_;
  std::array<ui::CSkinButton*, kModeCount> modes_{};
  std::array<ui::CSkinButton*, 16> cameras_{};
  std::array<bool, 16> cameraSwapped_{};
  ui::CSkinButton* all_ = nullptr;
  QCheckBox *enable_ = nullptr, *noLive_ = nullptr, *noSignal_ = nullptr, *mdBeep_ = nullptr;
  QComboBox *capture_ = nullptr, *record_ = nullptr, *size_ = nullptr, *pre_ = nullptr, *post_ = nullptr,
            *hold_ = nullptr, *codec_ = nullptr, *standard_ = nullptr, *input_ = nullptr;
  ui::CKeyboardEdit *quality_ = nullptr, *title_ = nullptr;
  CModeGridView* grid_ = nullptr;
  ui::CSkinSlider* day_ = nullptr;
  int listsShown_ = -1;
};

}  // namespace dvr::setup
