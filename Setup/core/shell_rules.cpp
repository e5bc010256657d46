/*
 * Holds the shell's decisions as functions without state: which buttons, windows and previews
 * belong to a page, whether a login is needed, where windows stand and what texts and skins apply.
 * The shell asks for a rule and carries it out, so nothing here touches the view or the board.
 */
#include "shell_rules.h"

#include "lang/language.h"

namespace dvr::setup {
namespace {

// The position gives the page number: row 0 is page 1. The third value does not: "ptz ctrl" is
// page 9 and has 7 there.
constexpr PageInfo kPages[kPageCount] = {
    {1004, "Apply", 1, false},        {1006, "Camera Value", 2, true}, {1008, "DIO Value", 3, false},
    {1010, "Motion", 4, true},        {1011, "Audio", 5, false},       {1012, "Color", 6, true},
    {1016, "Auto Backup", 8, false},  {1014, "File Make", 9, false},   {1017, "ptz ctrl", 7, true},
};

bool ValidPage(int page) { return page >= 1 && page <= kPageCount; }

}  // namespace

// A number outside the range gives page 1's entry, so the reference is valid for any input.
const PageInfo& Page(int page) { return kPages[ValidPage(page) ? page - 1 : 0]; }

int ButtonLayoutRecord(int button, bool usb, int language) {
  if (button == kMinButton) return 247;
  if (button == kOkButton) return usb ? 220 : 0;
  if (!ValidPage(button)) return -1;
  if (usb && button == 1) return language == 1 ? 228 : 222;
  if (usb && button == 2) return language == 1 ? 227 : 221;
  return Page(button).layoutRecord;
}

// The shown page's own button is the disabled one. Page 0 stands for the starting page, 2 with the
// USB box and 1 without.
std::array<bool, kPageCount> PageButtonsEnabled(int page, bool usb) {
  std::array<bool, kPageCount> on;
  on.fill(true);
  if (page == 0) page = usb ? 2 : 1;
  if (ValidPage(page)) on[page - 1] = false;
  return on;
}

// Pages 3 and 4 get no value, which tells the caller to leave them alone. Page 0 disables the
// other seven.
std::array<std::optional<bool>, kPageCount> PageWindowsEnabled(int page) {
  std::array<std::optional<bool>, kPageCount> on;
  for (int p : {1, 2, 5, 6, 7, 8, 9}) on[p - 1] = p == page;
  return on;
}

// For example, page 2 without the USB box previews the motion page's camera and records 2; with
// the box it takes no camera and records 5. Other pages on the box leave the recorded number
// unchanged.
PageView ShowPageRule(int page, bool usb) {
  PageView v;
  if (page < 0 || page > kPageCount) return v;
  if (page == 0) {
    if (usb) {
      v.window = 2;
      v.boardView = true;
      v.selectFirstCamera = true;
    } else {
      v.window = 1;
    }
  } else {
    v.window = page;
    v.boardView = Page(page).boardView;
    if (page == 4 || (page == 2 && !usb)) v.cameraFrom = 4;
    if (page == 6 || page == 9) v.cameraFrom = page;
  }
  // The audio page acts only while the recorded number is 5; on the USB
  // capture box its controls are part of the schedule page.
  if (!usb) v.recordedPage = page;
  else if (page == 2) v.recordedPage = 5;
  v.audioVisible = usb ? v.window == 2 : page == 5;
  return v;
}

bool PageKeepsPreview(int page, bool usb) { return page == 4 || page == 6 || page == 9 || (usb && page == 2); }

StartPath StartRule(bool records_complete, int auto_excute, HandOverCheck hand_over) {
  if (records_complete && auto_excute != 0 && hand_over == HandOverCheck::Valid) return StartPath::OpenWithoutLogin;
  return StartPath::Login;
}

// Half the size is taken off the centre: a centre at 640, 512 puts the corner at 128, 128.
ScreenRect MainDialogRect(int w, int h) {
  const ScreenPoint c = ScreenCentre(w, h);
  return {c.x - 512, c.y - 384, 1024, 768};
}

ScreenRect LoginRect(int w, int h) {
  const ScreenPoint c = ScreenCentre(w, h);
  return {c.x - 140, c.y - 104, 280, 208};
}

ScreenRect PageRect(int w, int h, bool usb_large) {
  const ScreenPoint c = ScreenCentre(w, h);
  if (usb_large) return {c.x - 500, c.y - 350, 1000, 722};
  return {c.x - 450, c.y - 320, 900, 600};
}

ScreenRect BoardViewRect(int w, int h, bool ntsc, bool usb) {
  // Placed from the first screen's centre like every other window, so it
  // stays over its page on side-by-side screens.
  const ScreenPoint c = ScreenCentre(w, h);
  const int height = ntsc ? 240 : 288;
  if (usb) return {c.x + 140, c.y - 320, 352, height};
  // The 24 is half the height difference of 48, so both standards share one middle. With the
  // centre at 512, 288 lines start at 501 and 240 lines at 525, and both have their middle at 645.
  return {c.x - 268, c.y - 11 + (ntsc ? 24 : 0), 352, height};
}

std::string BackgroundSkin(int language, bool usb) {
  if (!usb) return lang::LanguageFileName(language, "SETUP_WIN.BMP");
  if (language == 1) return "usb_kor_default_win.BMP";
  if (language == 5) return "usb_rus_default_win.BMP";
  return "usb_default_win.BMP";
}

std::string FallbackBackgroundSkin(bool usb) { return usb ? "usb_default_win.BMP" : "ENG_SETUP_WIN.BMP"; }

std::string SharesUndoneText(const std::string& undone) { return "The settings are saved.\n" + undone; }

// True marks the notices for which the shell saves and ends first. An unlisted code returns the
// default rule.
PortixNoticeRule PortixNotice(uint32_t code) {
  switch (code) {
    case 0: return {true, "Portix device faced a Fatal error, This Applicaion will close!, Please try again"};
    case 1: return {false, "Time Out"};
    case 256: return {true, "Portix was unpluged, This Applicaion will close!"};
    case 257: return {false, "Too much delay"};
    default: return {};
  }
}

}  // namespace dvr::setup
