// The shell's fixed rules as tables: buttons, page windows and what a page
// shows, per board kind; the window places; the skins and notices.
#include "shell_rules.h"

#include <gtest/gtest.h>

namespace dvr::setup {
namespace {

// The leftmost character stands for page 1, so a failed comparison prints two strings that show
// which button differs.
std::string Bits(const std::array<bool, kPageCount>& on) {
  std::string s;
  for (bool b : on) s += b ? '1' : '0';
  return s;
}

// The button of the page being shown is the one greyed out: page 5 gives 111101111, with the zero
// in fifth place. Page 0 resolves to page 1 on a capture board but to page 2 on a USB board, hence
// two expected columns. A page outside 0 to 9, here 10 and -1, leaves all nine buttons on.
TEST(ShellRules, ButtonRulePerBoardKind) {
  struct Case {
    int page;
    const char* capture;
    const char* usb;
  } cases[] = {
      {0, "011111111", "101111111"},  // page 0 counts as page 1 / page 2
      {1, "011111111", "011111111"}, {2, "101111111", "101111111"}, {5, "111101111", "111101111"},
      {8, "111111101", "111111101"}, {9, "111111110", "111111110"}, {10, "111111111", "111111111"},
      {-1, "111111111", "111111111"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(PageButtonsEnabled(c.page, false)), c.capture) << c.page;
    EXPECT_EQ(Bits(PageButtonsEnabled(c.page, true)), c.usb) << c.page;
  }
}

// The loop runs one past both ends of pages 1 to 9. At page 0 and page 10 no window matches, so
// the ones with a value must read false.
TEST(ShellRules, PageWindowsEnabledOnlyWhenShownButSensorAndMotionUntouched) {
  for (int page = 0; page <= 10; ++page) {
    const auto on = PageWindowsEnabled(page);
    for (int p = 1; p <= kPageCount; ++p) {
      if (p == 3 || p == 4) {
        EXPECT_FALSE(on[p - 1].has_value()) << page;
      } else {
        // Comparing with a filled optional keeps "disable this window" apart from "leave it
        // alone": an empty result fails here even where false is expected.
        EXPECT_EQ(on[p - 1], std::optional<bool>(p == page)) << page << "/" << p;
      }
    }
  }
}

// Page 0 borrows the view of page 1 on a capture board and of page 2 on a USB board, but not the
// recorded page: that is 0 on the first and empty on the second. An empty recorded page differs
// from 0, and page 2 on a USB board records 5, so it can't be derived from the window number.
TEST(ShellRules, WhatShowingAPageShows) {
  struct Case {
    int page;
    bool usb;
    int window;
    bool boardView;
    int cameraFrom;
    bool first;
    std::optional<int> recorded;
    bool audio;
  } cases[] = {
      {0, false, 1, false, 0, false, 0, false}, {0, true, 2, true, 0, true, std::nullopt, true},
      {1, false, 1, false, 0, false, 1, false}, {1, true, 1, false, 0, false, std::nullopt, false},
      {2, false, 2, true, 4, false, 2, false},  {2, true, 2, true, 0, false, 5, true},
      {3, false, 3, false, 0, false, 3, false}, {4, false, 4, true, 4, false, 4, false},
      {5, false, 5, false, 0, false, 5, true},  {5, true, 5, false, 0, false, std::nullopt, false},
      {6, false, 6, true, 6, false, 6, false},  {7, false, 7, false, 0, false, 7, false},
      {8, false, 8, false, 0, false, 8, false}, {9, false, 9, true, 9, false, 9, false},
      {9, true, 9, true, 9, false, std::nullopt, false}, {10, false, 0, false, 0, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const PageView v = ShowPageRule(c.page, c.usb);
    EXPECT_EQ(v.window, c.window) << c.page << (c.usb ? " usb" : "");
    EXPECT_EQ(v.boardView, c.boardView) << c.page << (c.usb ? " usb" : "");
    EXPECT_EQ(v.cameraFrom, c.cameraFrom) << c.page << (c.usb ? " usb" : "");
    EXPECT_EQ(v.selectFirstCamera, c.first) << c.page;
    EXPECT_EQ(v.recordedPage, c.recorded) << c.page << (c.usb ? " usb" : "");
    EXPECT_EQ(v.audioVisible, c.audio) << c.page << (c.usb ? " usb" : "");
  }
  // Keeping the preview is a separate rule from showing the board view: page 2 on a capture board
  // has boardView true above, yet doesn't keep the preview.
  EXPECT_TRUE(PageKeepsPreview(6, false));
  EXPECT_FALSE(PageKeepsPreview(2, false));
  EXPECT_TRUE(PageKeepsPreview(2, true));
  EXPECT_FALSE(PageKeepsPreview(1, true));
}

TEST(ShellRules, WindowPlaces) {
  struct Case {
    // Rectangles read left, top, width, height. On 1280 by 1024 the main dialog starts at
    // (1280-1024)/2 = 128 and (1024-768)/2 = 128. The page then sits 62 right and 64 down from
    // that corner, at 190, 192, and the USB page 12 and 34, at 140, 162.
    int w, h;
    ScreenRect main, login, page, usbPage;
    ScreenRect boardNtsc, boardPal, boardUsb;
  } cases[] = {
      {1024, 768, {0, 0, 1024, 768}, {372, 280, 280, 208}, {62, 64, 900, 600}, {12, 34, 1000, 722},
       {244, 397, 352, 240}, {244, 373, 352, 288}, {652, 64, 352, 288}},
      // Two screens side by side: everything about the first one's centre.
      {2048, 768, {0, 0, 1024, 768}, {372, 280, 280, 208}, {62, 64, 900, 600}, {12, 34, 1000, 722},
       {244, 397, 352, 240}, {244, 373, 352, 288}, {652, 64, 352, 288}},
      {1280, 1024, {128, 128, 1024, 768}, {500, 408, 280, 208}, {190, 192, 900, 600}, {140, 162, 1000, 722},
       {372, 525, 352, 240}, {372, 501, 352, 288}, {780, 192, 352, 288}},
      // A portrait screen divides by 1, not by 0.
      {768, 1024, {-128, 128, 1024, 768}, {244, 408, 280, 208}, {-66, 192, 900, 600}, {-116, 162, 1000, 722},
       {116, 525, 352, 240}, {116, 501, 352, 288}, {524, 192, 352, 288}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MainDialogRect(c.w, c.h), c.main) << c.w;
    EXPECT_EQ(LoginRect(c.w, c.h), c.login) << c.w;
    EXPECT_EQ(PageRect(c.w, c.h, false), c.page) << c.w;
    EXPECT_EQ(PageRect(c.w, c.h, true), c.usbPage) << c.w;
    // The third argument picks 240 or 288 lines, the fourth the USB place. Both capture heights
    // share a centre line: on 1024 by 768, 397+120 and 373+144 are both 517.
    EXPECT_EQ(BoardViewRect(c.w, c.h, true, false), c.boardNtsc) << c.w;
    EXPECT_EQ(BoardViewRect(c.w, c.h, false, false), c.boardPal) << c.w;
    EXPECT_EQ(BoardViewRect(c.w, c.h, false, true), c.boardUsb) << c.w;
  }
}

TEST(ShellRules, ButtonRecordsSkinsAndNotices) {
  // Page order and record order differ: on a USB board page 1 maps to 222 and page 2 to 221. A
  // third argument of 1 moves both on by six, to 228 and 227. A number with no button gives -1.
  EXPECT_EQ(ButtonLayoutRecord(kOkButton, false, 0), 0);
  EXPECT_EQ(ButtonLayoutRecord(kOkButton, true, 0), 220);
  EXPECT_EQ(ButtonLayoutRecord(kMinButton, true, 0), 247);
  EXPECT_EQ(ButtonLayoutRecord(1, true, 0), 222);
  EXPECT_EQ(ButtonLayoutRecord(2, true, 0), 221);
  EXPECT_EQ(ButtonLayoutRecord(1, true, 1), 228);
  EXPECT_EQ(ButtonLayoutRecord(2, true, 1), 227);
  EXPECT_EQ(ButtonLayoutRecord(7, false, 0), 8);  // "Auto Backup"
  EXPECT_EQ(ButtonLayoutRecord(9, true, 0), 7);   // "ptz ctrl"
  EXPECT_EQ(ButtonLayoutRecord(10, false, 0), -1);
  EXPECT_EQ(Page(8).buttonId, 1014);
  EXPECT_STREQ(Page(8).caption, "File Make");

  EXPECT_EQ(BackgroundSkin(0, false), "ENG_SETUP_WIN.BMP");
  EXPECT_EQ(BackgroundSkin(13, false), "Cze_SETUP_WIN.BMP");
  // On a USB board language 0 has no language tag in its file name, while 1 and 5 do.
  EXPECT_EQ(BackgroundSkin(0, true), "usb_default_win.BMP");
  EXPECT_EQ(BackgroundSkin(1, true), "usb_kor_default_win.BMP");
  EXPECT_EQ(BackgroundSkin(5, true), "usb_rus_default_win.BMP");
  EXPECT_EQ(FallbackBackgroundSkin(false), "ENG_SETUP_WIN.BMP");

  // The texts are compared character by character, so any change of wording shows up here. A null
  // message, as for code 2, means there is nothing to show.
  EXPECT_STREQ(PortixNotice(0).message, "Portix device faced a Fatal error, This Applicaion will close!, Please try again");
  EXPECT_TRUE(PortixNotice(0).closeFirst);
  EXPECT_STREQ(PortixNotice(1).message, "Time Out");
  EXPECT_FALSE(PortixNotice(1).closeFirst);
  EXPECT_STREQ(PortixNotice(256).message, "Portix was unpluged, This Applicaion will close!");
  EXPECT_TRUE(PortixNotice(256).closeFirst);
  EXPECT_STREQ(PortixNotice(257).message, "Too much delay");
  EXPECT_EQ(PortixNotice(2).message, nullptr);
}

}  // namespace
}  // namespace dvr::setup
