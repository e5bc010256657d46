#pragma once
// The configuration program's fixed rules: its nine pages and their buttons,
// which button and page window is enabled, what showing a page shows, how it
// starts (login or straight to the first page), and where its windows sit.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/setup_handover.h"
#include "util/screen_place.h"

namespace dvr::setup {

inline constexpr int kPageCount = 9;

// Page n (1-9): its button's control id and caption, its button's skin layout
// record, and whether the board view shows with it.
struct PageInfo {
  int buttonId;
  const char* caption;
  int layoutRecord;
  bool boardView;
};
const PageInfo& Page(int page);

// The skin layout record of page n's button (1-9), of OK (kOkButton) or of
// "MIN" (kMinButton). The USB capture box has its own pictures for OK,
// "Apply" and "Camera Value" (Korean ones for the last two); -1 for anything else.
inline constexpr int kOkButton = 0, kMinButton = -1;
int ButtonLayoutRecord(int button, bool usb, int language);

// Which page buttons (pages 1-9) are enabled: all but the shown page's; page 0
// counts as page 1 (page 2 on the USB capture box); above 9 all are.
std::array<bool, kPageCount> PageButtonsEnabled(int page, bool usb);
// Which page windows are enabled: pages 1, 2, 5, 6, 7, 8, 9 only when shown;
// the sensor and motion pages (3, 4) are left as they are (nullopt).
std::array<std::optional<bool>, kPageCount> PageWindowsEnabled(int page);

// What showing page n shows.
struct PageView {
  int window = 0;               // page window shown (1-9), 0 none
  bool boardView = false;
  int cameraFrom = 0;           // page whose camera goes to the preview (4, 6, 9), 0 none
  bool selectFirstCamera = false;  // page 0 on the USB capture box: camera 1 previewed
  std::optional<int> recordedPage;  // the page number the audio page goes by
  bool audioVisible = false;
};
PageView ShowPageRule(int page, bool usb);

// Page buttons: the capture event of the selected camera is signalled again
// for pages 4, 6 and 9 (and page 2 on the USB capture box).
bool PageKeepsPreview(int page, bool usb);

// How the program starts: the login, or (after the recorder's own Setup
// login, proved by its fresh hand-over file) the first page directly.
enum class StartPath { Login, OpenWithoutLogin };
StartPath StartRule(bool records_complete, int auto_excute, HandOverCheck hand_over);

// Window places on a screen of w x h (screen coordinates).
ScreenRect MainDialogRect(int w, int h);
ScreenRect LoginRect(int w, int h);
ScreenRect PageRect(int w, int h, bool usb_large);  // usb_large: system and schedule page on the USB box
ScreenRect BoardViewRect(int w, int h, bool ntsc, bool usb);

// The main dialog's background: "<LANG>_SETUP_WIN.BMP", on the USB capture
// box "usb_default_win.BMP" (Korean and Russian have their own); then the
// fallback when that file does not load.
std::string BackgroundSkin(int language, bool usb);
std::string FallbackBackgroundSkin(bool usb);

// The USB capture box's notices (wParam of its notice message).
struct PortixNoticeRule {
  bool closeFirst = false;         // OK (save, hand-over flag, end) before the message
  const char* message = nullptr;   // none: the notice is ignored
};
PortixNoticeRule PortixNotice(uint32_t code);

// The message after a save that landed while shares could not be made or
// removed (`undone`: a line a share, from the system page).
std::string SharesUndoneText(const std::string& undone);

// The window menu's About item and its box. The item gives system command 16;
// commands 16 to 31 open the box, every other one is the window's own.
inline constexpr uint32_t kAboutCommand = 16;
inline constexpr const char* kAboutMenuItem = "&About Setup...";
inline constexpr const char* kAboutCaption = "About Setup";
inline constexpr const char* kAboutText = "Setup Version 1.0";
inline constexpr bool IsAboutCommand(uint32_t command) { return command >= 16 && command <= 31; }

}  // namespace dvr::setup
