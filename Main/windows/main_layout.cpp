/*
 * Works out where the main window's parts go and how its texts read, from the box type, channel
 * count, TV output, screen size and language passed in. Nothing is drawn or remembered here.
 * PlaceMainControls is the centre of it: it returns one place per MainControl, taken from the
 * button layout records and then adjusted or hidden for the variant.
 */
#include "main_layout.h"

#include <algorithm>
#include <cstdio>

#include "button_layout.h"

namespace dvr::console {

Rect MainWindowRect(int screenWidth, int screenHeight) {
  return CentredRect(screenWidth, screenHeight, kMainWidth, kMainHeight);
}

std::string MainSkinFileName(bool usbBox, uint32_t channel, bool tvOut) {
  // The USB box has a single skin, so channel and tvOut do not matter for it. Otherwise the
  // suffixes combine: 4 channels with TV output give QUENT_WINDOW_MAIN_LOX_ZEP.bmp.
  if (usbBox) return "usb_main_win.BMP";
  std::string name = "QUENT_WINDOW_MAIN";
  if (channel == 4 && tvOut) name += "_LOX_ZEP";
  else if (channel == 4) name += "_LOX";
  else if (tvOut) name += "_ZEP";
  return name + ".bmp";
}

namespace {

ControlPlace FromRecord(int record, int dx = 0) {
  const ButtonLayoutRecord& r = CButtonLayout::Record(record);
  return {true, record, {r.x + dx, r.y, r.width, r.height}};
}

int Index(MainControl c) { return static_cast<int>(c); }

}  // namespace

std::array<ControlPlace, kMainControlCount> PlaceMainControls(bool usbBox, uint32_t channel, bool tvOut) {
  std::array<ControlPlace, kMainControlCount> places{};
  if (usbBox) {
    places[Index(MainControl::Exit)] = FromRecord(1);
    places[Index(MainControl::Setup)] = FromRecord(3);
    places[Index(MainControl::Search)] = FromRecord(4);
    places[Index(MainControl::BackUp)] = FromRecord(5);
    // The three controls of record 0 side by side under the gauge, so each
    // can be seen and clicked (the volume slider lies over record 0's place).
    for (int k = 0; k < 3; ++k) {
      // Only the size comes from record 0; the places become x 880, 910 and 940 at y 656, just
      // below the gauge that ends at 626 + 24 = 650.
      ControlPlace p = FromRecord(0);
      p.rect.x = 880 + 30 * k;
      p.rect.y = 656;
      const MainControl c[3] = {MainControl::SoundControl, MainControl::Min, MainControl::UsbConnectList};
      places[Index(c[k])] = p;
    }
    places[Index(MainControl::UserInfo)] = FromRecord(34);
    return places;
  }
  const bool four = channel == 4;
  // Records 0-7: sound, exit, colour set, setup, search, back up, backup viewer, connect list.
  for (int r = 0; r <= 7; ++r) places[r] = FromRecord(r);
  if (!tvOut) places[Index(MainControl::ColorSet)].visible = false;
  for (int k = 0; k < 16; ++k) {
    // With four cameras the first four buttons move 60 to the right and the other twelve are
    // hidden, though they still get a place.
    ControlPlace p = FromRecord(8 + k, four && k < 4 ? 60 : 0);
    if (four && k >= 4) p.visible = false;
    places[Index(MainControl::Camera1) + k] = p;
  }
  for (int k = 0; k < 9; ++k) {
    ControlPlace p = FromRecord(24 + k);
    // Visibility follows the kind of layout, but the place is indexed by the button k. With four
    // cameras only kinds 0 and 1 remain visible.
    int kind = kDivisionKindOfButton[k];
    // Four cameras: no 9- or 16-pane layout and none of kinds 4-8.
    if (four && (kind == 2 || kind == 3 || kind >= 4)) p.visible = false;
    places[Index(MainControl::Division0) + k] = p;
  }
  places[Index(MainControl::Switching)] = FromRecord(33);
  places[Index(MainControl::UserInfo)] = FromRecord(34);
  return places;
}

GaugeAndList PlaceGaugeAndList(bool usbBox) {
  GaugeAndList g;
  g.boxGauge = usbBox ? Rect{880, 626, 128, 24} : Rect{916, 646, 80, 24};
  g.volume = usbBox ? Rect{880, 584, 128, 18} : Rect{900, 596, 105, 24};
  g.logList = {874, 218, 142, 230};
  return g;
}

Rect LiveViewRect(bool fullScreen, bool usbBox, int screenWidth, int screenHeight) {
  if (fullScreen) return MainWindowRect(screenWidth, screenHeight);
  Point c = ScreenCentre(screenWidth, screenHeight);
  // Offsets are from the screen centre: a centre of (512, 384) puts the view at (20, 20), 840 wide
  // and 630 high, or 730 with the USB box.
  return {c.x - 492, c.y - 364, 840, usbBox ? 730 : 630};
}

int BoxGaugePercent(uint32_t boxCount, uint32_t freeBoxes) {
  if (boxCount == 0) return 0;
  // More free boxes than boxes counts as none used, where a plain unsigned subtraction would wrap.
  // The 64-bit type also keeps used * 100 from overflowing above 42,949,672 boxes. With 200 boxes
  // and 50 free the result is 150 * 100 / 200 = 75; fractions are dropped.
  uint64_t used = freeBoxes >= boxCount ? 0 : uint64_t{boxCount} - freeBoxes;
  return static_cast<int>(used * 100 / boxCount);
}

std::string BoxGaugeText(int percent) {
  char buf[32];
  std::snprintf(buf, sizeof buf, " %d %c", percent, '%');
  return buf;
}

std::string FormatVersion(int major, int minor, int build) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d.%d.%d", major, minor, build);
  return buf;
}

std::string FormatDate(int languageIndex, const SYSTEMTIME& t) {
  char buf[48];
  // The index selects the order and separator, and an unlisted index gets day/month/year. Each
  // form ends in a space, which callers receive as part of the text.
  switch (languageIndex) {
    case 1: case 2: case 10:
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d ", t.wYear, t.wMonth, t.wDay);
      break;
    case 5: case 8:
      std::snprintf(buf, sizeof buf, "%02d.%02d.%04d ", t.wDay, t.wMonth, t.wYear);
      break;
    case 12:
      std::snprintf(buf, sizeof buf, "%04d.%02d.%02d ", t.wYear, t.wMonth, t.wDay);
      break;
    default:
      std::snprintf(buf, sizeof buf, "%02d/%02d/%04d ", t.wDay, t.wMonth, t.wYear);
  }
  return buf;
}

std::string FormatTime(const SYSTEMTIME& t) {
  char buf[48];
  // The colons have a space on both sides, so 9, 5 and 7 give "09 : 05 : 07".
  std::snprintf(buf, sizeof buf, "%02d : %02d : %02d", t.wHour, t.wMinute, t.wSecond);
  return buf;
}

bool HasTooltips(int languageIndex) { return languageIndex == 0 || languageIndex == 1 || languageIndex == 3; }

const std::array<Tooltip, 7>& MainTooltips() {
  // Static, so the returned reference stays valid after the call. The texts do not vary with the
  // language; HasTooltips names the indices that have tooltips.
  static constexpr std::array<Tooltip, 7> kTips = {{
      {MainControl::Setup, "Setup"},
      {MainControl::Search, "Search"},
      {MainControl::BackUp, "Back-up"},
      {MainControl::BackupViewer, "Back-up viewer"},
      {MainControl::ConnectList, "IP address"},
      {MainControl::Exit, "Exit"},
      {MainControl::UserInfo, "User List"},
  }};
  return kTips;
}

}  // namespace dvr::console
