#pragma once
// The USB capture box's COLOR SETUP window: a standard dialog with its
// caption, six sliders with their value texts, DEFAULT and OK. It shows and
// forwards; the values and the calls to the box are ColourSetup's.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <array>
#include <functional>

#include "windows/colour_setup.h"

namespace dvr::console {

class CColorSetupDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 340, kHeight = 166;

  // Created hidden; placed about the console's screen centre.
  CColorSetupDlg(QWidget* parent, ColourSetup& setup);

  // The sliders and texts brought to what `setup` holds (no slider event).
  void Refresh();
  QSlider* slider(int control) const;
  QLabel* valueText(int control) const;
  QPushButton* defaultButton() const { return default_; }
  QPushButton* okButton() const { return ok_; }

  // OK: the window is hidden, then this runs (the live view is enabled again).
  std::function<void()> onOk;

 private:
  ColourSetup& setup_;
  std::array<QSlider*, kColourSetupSliders.size()> sliders_{};
  std::array<QLabel*, kColourSetupSliders.size()> texts_{};
  QPushButton* default_;
  QPushButton* ok_;
  bool refreshing_ = false;
};

}  // namespace dvr::console
