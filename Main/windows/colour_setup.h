#pragma once
// The USB capture box's COLOR SETUP values: six decoder colours of its one
// camera. The stored values go to the box through the board layer; a slider
// move goes straight to the box library's control of its colour. Every value
// is kept in camera 1's CameraInfo in memory only (the recorder never writes
// CameraInfo to the settings file). No Qt: the window mirrors this.
#include <array>
#include <cstdint>
#include <string>

#include "board/director.h"
#include "board/portix_functions.h"
#include "settings/settings_records.h"

namespace dvr::console {

struct ColourSetupSlider {
  int control;
  const char* label;
  int text;  // the value text's control
  int minimum, maximum;
  int tick;
  int byte;  // CameraInfo byte of camera 1
  bool isSigned;
  int defaultValue;
  board::PortixColourRegister library;                       // the box library's control
  int (board::CDirector::*operation)(uint32_t, int32_t);     // the board layer's
};

// In the window's order (controls 1067-1072).
inline constexpr std::array<ColourSetupSlider, 6> kColourSetupSliders = {{
    {1067, "HUE", 1074, -128, 127, 5, 574, true, 0, board::kPortixHue, &board::CDirector::HUEControl},
    {1068, "BRIGHT", 1075, -128, 127, 5, 571, true, -40, board::kPortixBrightness,
     &board::CDirector::BRIGHTNESSControl},
    {1069, "CONTRAST", 1076, 0, 255, 5, 572, false, 96, board::kPortixContrast, &board::CDirector::CONTRASTControl},
    {1070, "SHARPNESS", 1077, 0, 15, 1, 573, false, 0, board::kPortixSharpness,
     &board::CDirector::SHARPNESSControl},
    {1071, "SAT-U", 1078, 0, 255, 5, 656, false, 127, board::kPortixSaturationU,
     &board::CDirector::SATURATIONUControl},
    {1072, "SAT-V", 1079, 0, 255, 5, 657, false, 90, board::kPortixSaturationV,
     &board::CDirector::SATURATIONVControl},
}};
// The order in which stored values and defaults go to the box: brightness,
// hue, contrast, sharpness, saturation U, saturation V.
inline constexpr std::array<int, 6> kColourSetupOrder = {1068, 1067, 1069, 1070, 1071, 1072};
inline constexpr int kColourSetupDefault = 1073, kColourSetupOk = 1080;
inline constexpr int kColourSetupArrowStep = 1, kColourSetupPageStep = 5;

const ColourSetupSlider* FindColourSetupSlider(int control);

class ColourSetup {
 public:
  // `camera1` is the settings' first CameraInfo, kept by the caller.
  ColourSetup(CameraInfo& camera1, board::CDirector& board, board::PortixFunctions& library);

  // Each stored value of camera 1, in the box's order, through the board
  // layer's colour operation for channel 0 (brightness and hue as signed
  // bytes, anything else as stored); sliders and texts follow.
  void ApplyStored();
  // A slider of the window moved to `position`: the box library's control of
  // its colour, the text, camera 1's byte.
  void OnSlider(int control, int position);
  // Every slider not at its default back to it, in the box's order, through
  // the board layer.
  void OnDefault();

  // The slider's position (within its range) and its value text.
  int position(int control) const;
  const std::string& text(int control) const;

 private:
  struct Shown {
    int position = 0;
    std::string text;
  };
  uint8_t& Stored(const ColourSetupSlider& s);
  int StoredValue(const ColourSetupSlider& s);
  void Show(const ColourSetupSlider& s, int value);
  Shown& shown(const ColourSetupSlider& s) { return shown_[&s - kColourSetupSliders.data()]; }

  CameraInfo& camera_;
  board::CDirector& board_;
  board::PortixFunctions& library_;
  std::array<Shown, kColourSetupSliders.size()> shown_;
};

}  // namespace dvr::console
