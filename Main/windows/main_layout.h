#pragma once
// The main window's picture: which skin file, where each control sits, the
// status texts and the box gauge. Pure functions; the window draws with them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/systemtime.h"
#include "util/screen_place.h"

namespace dvr::console {

inline constexpr int kMainWidth = 1024;
inline constexpr int kMainHeight = 768;

using Point = ScreenPoint;
using Rect = ScreenRect;
using dvr::CentredRect;
using dvr::ScreenCentre;

// The main window (and the full-screen live view): 1024 x 768 about the centre.
Rect MainWindowRect(int screenWidth, int screenHeight);

// Skin file of the main window. `channel` is the registry value (4 or 16).
std::string MainSkinFileName(bool usbBox, uint32_t channel, bool tvOut);

// The main window's skinned controls, in layout-table order, with the two
// controls that share record 0 with the USB capture box (there the three sit
// side by side at (880 + 30 k, 656) with record 0's picture).
enum class MainControl {
  SoundControl, Exit, ColorSet, Setup, Search, BackUp, BackupViewer, ConnectList,
  Camera1,  // Camera1 + k for camera k + 1, k = 0-15
  Division0 = Camera1 + 16,  // Division0 + k for layout record 24 + k
  Switching = Division0 + 9,
  UserInfo,
  Min,
  UsbConnectList,
  Count
};
inline constexpr int kMainControlCount = static_cast<int>(MainControl::Count);

struct ControlPlace {
  bool visible = false;
  int record = -1;  // layout record giving the picture
  Rect rect;
};
// Division kind shown by the division button of layout record 24 + k.
inline constexpr std::array<int, 9> kDivisionKindOfButton = {0, 1, 4, 5, 6, 2, 7, 8, 3};

std::array<ControlPlace, kMainControlCount> PlaceMainControls(bool usbBox, uint32_t channel, bool tvOut);

struct GaugeAndList {
  Rect boxGauge;   // control 1053
  Rect volume;     // control 1056
  Rect logList;    // control 1083
};
GaugeAndList PlaceGaugeAndList(bool usbBox);

// Live view: full screen covers the main window; else 840 x 730 (USB box) or
// 840 x 630 at (cx - 492, cy - 364).
Rect LiveViewRect(bool fullScreen, bool usbBox, int screenWidth, int screenHeight);

// Used part of the store in percent: (N - F) x 100 / N; 0 with no boxes.
int BoxGaugePercent(uint32_t boxCount, uint32_t freeBoxes);
std::string BoxGaugeText(int percent);  // " 42 %"

std::string FormatVersion(int major, int minor, int build);
std::string FormatDate(int languageIndex, const SYSTEMTIME& t);
std::string FormatTime(const SYSTEMTIME& t);

// Where the status texts go, as (left, top)-(right, bottom) rectangles.
inline constexpr Rect kVersionRect{910, 6, 72, 22};
inline constexpr Rect kDateRect{878, 137, 132, 25};
inline constexpr Rect kTimeRect{878, 162, 132, 25};
inline constexpr Rect kLogoRect{879, 37, 132, 70};

// Tooltips of the main window (languages 0, 1 and 3).
struct Tooltip {
  MainControl control;
  const char* text;
};
bool HasTooltips(int languageIndex);
const std::array<Tooltip, 7>& MainTooltips();

}  // namespace dvr::console
