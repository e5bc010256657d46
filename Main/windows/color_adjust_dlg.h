#pragma once
// The TV-out board's colour adjust window: a camera chooser and five sliders
// whose values go to the board at once and into the colour file.
#include <QComboBox>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "skinned_window.h"
#include "tvout_colors.h"
#include "ui/skin_slider.h"

namespace dvr::console {

// What the colour adjust window needs of the main window.
class ColourAdjustHost {
 public:
  virtual ~ColourAdjustHost() = default;
  virtual TvOutColours ReadTvOutColors(int camera) = 0;               // camera 0-15
  virtual void ApplyTvOutColor(int kind, int value, int camera) = 0;  // reaches the board only when present
  virtual void WriteTvOutColor(int kind, int value, int camera) = 0;  // writes the colour file
  virtual int ReadChannelCount() = 0;                                 // 4 or 16
};

// One slider of the window: control number, colour kind, place, range.
struct ColourSlider {
  int control;
  int kind;  // 1 brightness, 2 contrast, 3 hue, 4 saturation V, 5 saturation U
  int x, y;
  int minimum, maximum;
};
inline constexpr int kColourSliderWidth = 128, kColourSliderHeight = 12;
inline constexpr std::array<ColourSlider, 5> kColourSliders = {{
    {1060, 1, 139, 57, -128, 127},
    {1061, 2, 139, 77, 0, 255},
    {1062, 3, 139, 97, -128, 127},
    {1064, 4, 139, 117, 0, 255},
    {1063, 5, 139, 137, 0, 255},
}};

// The slider position of a stored byte: brightness and hue are signed bytes.
int ColourSliderValue(int kind, uint8_t stored);
// Background picture of a language index (English for the others).
std::string ColourAdjustBackground(int languageIndex);
// Camera list entries "01".. for the channel count (4 gives four, else 16).
int ColourAdjustCameraCount(int channelCount);

class CColorAdjustDlg : public CSkinnedWindow {
  Q_OBJECT
 public:
  static constexpr int kWidth = 340, kHeight = 166;
  static constexpr int kCloseRecord = 62;

  // Run modally with exec(); the close button ends it.
  CColorAdjustDlg(QWidget* parent, ColourAdjustHost& host, const std::filesystem::path& folder, int languageIndex);

  // Reads the selected camera's values onto the sliders.
  void ShowCamera();
  ui::CSkinSlider* slider(int control) const;
  QComboBox* cameraList() const { return cameras_; }
  CHoverButton* closeButton() const { return close_; }

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  // The background with a thin border round it, as the window has no caption.
  void paintEvent(QPaintEvent*) override;

 private:
  void OnSlider(const ColourSlider& s, int value);

  ColourAdjustHost& host_;
  std::array<ui::CSkinSlider*, kColourSliders.size()> sliders_{};
  QComboBox* cameras_;
  CHoverButton* close_;
  bool showing_ = false;  // set while ShowCamera moves the sliders
  bool dragging_ = false;
  QPoint dragOffset_;
};

}  // namespace dvr::console
