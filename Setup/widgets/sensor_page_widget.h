#pragma once
// The sensor page (page 3): the I/O split lists, the 16 sensor buttons, and
// for the selected sensor its use, name, second text, polarity, linked
// cameras, outputs and hold time; the outputs that fire on video loss and
// their hold time. The page's logic is SensorPage's; this only shows it.
// Combo, check and slider handlers run on the user's actions only; the edits'
// handlers also when the page sets their text.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <array>
#include <functional>

#include "sensor_page.h"
#include "skinned_page.h"
#include "ui/skin_slider.h"

namespace dvr::setup {

class CSensorPageWidget : public CSkinnedPage {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path folder;
    int language = 0;
    bool fourCameras = false;
  };
  CSensorPageWidget(QWidget* parent, SensorPage& page, const Options& options);

  void ShowState();
  ui::CSkinButton* sensorButton(int n) const { return sensors_[n - 1]; }
  ui::CSkinButton* outputButton(int n) const { return outputs_[n - 1]; }
  ui::CSkinButton* cameraButton(int n) const { return cameras_[n - 1]; }
  ui::CSkinButton* lossButton(int n) const { return losses_[n - 1]; }
  QComboBox* splitList(int unit) const { return unit == 1 ? split1_ : split2_; }

 private:
  using Buttons = std::array<ui::CSkinButton*, 16>;
  void MakeRow(Buttons& row, int record, const char* name, std::function<void(int)> act);
  static void Show(Buttons& row, std::array<bool, 16>& swapped, int n, bool on);

  SensorPage& page_;
  Buttons sensors_{}, outputs_{}, cameras_{}, losses_{};
  std::array<bool, 16> sensorSwapped_{}, outputSwapped_{}, cameraSwapped_{}, lossSwapped_{};
  QCheckBox* use_ = nullptr;
  QLineEdit *name_ = nullptr, *text2_ = nullptr;
  QComboBox *polarity_ = nullptr, *split1_ = nullptr, *split2_ = nullptr;
  ui::CSkinSlider *hold_ = nullptr, *lossHold_ = nullptr;
  QLabel *holdText_ = nullptr, *lossHoldText_ = nullptr;
};

}  // namespace dvr::setup
