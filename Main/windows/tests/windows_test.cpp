/*
 * Drives the console's windows and their helper classes against a fake host and a temporary
 * machine root, through real mouse, key and click events. Small parts are checked with tables of
 * inputs and expected picture numbers. Whole windows are checked by what they show and by what
 * reaches the host. Artwork comes from the build folder, and rendered windows are saved as
 * pictures beside it. Damaged artwork gets its own test, in which the windows must still come up
 * and paint.
 */
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "bmp/bmp_file.h"
#include "drives/test_root.h"
#include "fake_host.h"
#include "net/records.h"
#include "settings/text_field.h"
#include "windows/connect_list_window.h"
#include "windows/hover_button.h"
#include "ui/keyboard_edit.h"
#include "windows/main_skin_view.h"
#include "windows/panel_windows_qt.h"
#include "windows/user_windows.h"

namespace dvr::console {
namespace {

namespace fs = std::filesystem;

// The artwork the build made for the recorder.
fs::path ArtworkFolder() {
  // Without the environment variable the current folder is used, so the result is then
  // ./suite/Main.
  const char* bin = std::getenv("DVR_TEST_BINARY_DIR");
  return fs::path(bin ? bin : ".") / "suite" / "Main";
}

// Creating the folder here lets any test save a picture without set-up; a folder that already
// exists is left as it is.
fs::path ShotPath(const std::string& name) {
  const char* bin = std::getenv("DVR_TEST_BINARY_DIR");
  fs::path dir = fs::path(bin ? bin : ".") / "screenshots";
  fs::create_directories(dir);
  return dir / name;
}

// sendEvent delivers at once, so the widget's handlers have finished when this returns and the
// caller can check the outcome on the next line.
void Click(QWidget* w, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // The release names the left button as its cause but NoButton as the state left after it, as Qt
  // reports a real release.
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

// A file that does not exist gives 0, because the first getline already fails.
int Lines(const fs::path& p) {
  std::ifstream in(p);
  int n = 0;
  for (std::string s; std::getline(in, s);) ++n;
  return n;
}

// The table also fixes the less obvious cases: a latched button goes by its value and not by the
// pointer (value 1 gives 2, value 0 gives 0), and a press without hover gives 0.
TEST(HoverButton, ImageChoice) {
  struct Case {
    bool enabled, latched;
    int value;
    bool hover, pressed;
    int image;
  } cases[] = {
      {false, true, 0, false, false, 2},  // disabled and latched: 2, not 3
      {false, false, 0, true, true, 3},   {true, true, 1, false, false, 2}, {true, true, 0, false, false, 0},
      {true, false, 0, true, true, 2},    {true, false, 0, true, false, 1}, {true, false, 0, false, true, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HoverImageIndex(c.enabled, c.latched, c.value, c.hover, c.pressed), c.image);

  // The addresses of a and b serve just as identities. A move answers true when hovering begins
  // from nothing, so the step from a to b answers false, and from then on the leave of b is what
  // ends the hover.
  CHoverTracker t;
  int a = 0, b = 0;
  EXPECT_TRUE(t.OnMouseMove(&a));
  EXPECT_FALSE(t.OnMouseMove(&b));  // straight onto another: the leave follows the new one
  t.OnMouseLeave(&a);               // a stale leave is ignored
  EXPECT_TRUE(t.IsHovering());
  t.OnMouseLeave(&b);
  EXPECT_FALSE(t.IsHovering());
}

// The script appends one line per start, so the line count of the marker file tells how often the
// keyboard was started. Its one-second sleep keeps it running long enough for the next click to
// meet a live program.
TEST(KeyboardEdit, OnlyTheButtonStartsTheKeyboardOnce) {
  testing::ScopedMachineRoot root;
  fs::path marker = root.path() / "started.txt";
  fs::path script = root.path() / "keyboard.sh";
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // anything tries to execute it.
  std::ofstream(script) << "#!/bin/sh\necho started >> '" << marker.string() << "'\nsleep 1\n";
  fs::permissions(script, fs::perms::owner_all);
  OnScreenKeyboard keyboard(script);
  CKeyboardEdit edit(nullptr, ArtworkFolder(), &keyboard);
  // At a width of 110, x = 10 falls in the text and x = 100 on the button at the right end.
  edit.resize(110, 18);
  edit.show();
  EXPECT_EQ(edit.bitmapName(), "VKeyEnable.bmp");
  Click(&edit, QPoint(10, 9));  // the text part
  EXPECT_FALSE(keyboard.Running());
  Click(&edit, QPoint(100, 9));  // the button
  EXPECT_TRUE(keyboard.Running());
  Click(&edit, QPoint(100, 9));  // still running: nothing more
  // Waits for the script to end, for about 10 seconds at the least before giving up (1000 rounds
  // of 10 ms), so a hanging program fails the test instead of blocking it.
  for (int i = 0; i < 1000 && keyboard.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Lines(marker), 1);
  // With the first program gone the same click starts a new one, which adds the second line.
  Click(&edit, QPoint(100, 9));
  for (int i = 0; i < 1000 && keyboard.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Lines(marker), 2);

  edit.setEnabled(false);
  EXPECT_EQ(edit.bitmapName(), "VKeyDisable.bmp");
  edit.setEnabled(true);
  EXPECT_EQ(edit.bitmapName(), "VKeyEnable.bmp");

  // A program that cannot be started is reported by the return value.
  OnScreenKeyboard missing(root.path() / "no-such-program");
  EXPECT_FALSE(missing.Start());
}

// Follows one account through login, idle lock and shutdown. The fake host records what the
// console asks of it, so each step is checked both on the widgets and on the host.
TEST(ConsoleWindows, LoginAndShutdownThroughTheWidgets) {
  testing::ScopedMachineRoot root;
  // The braces zero the table and the common settings. The last administrator row is then 0, which
  // is where the account goes, so the security check, which searches up to that row, finds it.
  AccountInfo account[kAccountRows]{};
  CommonInfo common{};
  WriteText(account[0].adminId, "admin");
  WriteText(account[0].adminPassword, "1234");
  FakeHost host;
  UsersConsole users(account, common, host, 0);
  QWidget owner;
  UserWindowSet set(&owner, users, host, ArtworkFolder(), 0, nullptr);
  EXPECT_TRUE(set.login()->hasBackground());
  // Opening by Setup decides what a valid login does: it ends the recorder with the Setup type,
  // which is checked below.
  set.OnSetup();
  EXPECT_TRUE(set.login()->isVisible());
  set.loginId()->setText("admin");
  set.loginPassword()->setText("1234");
  set.loginOk()->click();
  EXPECT_FALSE(set.login()->isVisible());
  EXPECT_EQ(host.endType, static_cast<int>(EndType::Setup));

  // Showing the security window is what switches the host's windows off; the valid entry further
  // down switches them on again.
  set.ShowSecurity(SecurityMode::IdleLock);
  EXPECT_TRUE(set.security()->isVisible());
  EXPECT_FALSE(host.enabled);
  // Escape in the ID field must not close the lock window.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(set.securityId(), &esc);
  EXPECT_TRUE(set.security()->isVisible());
  set.securityCancel()->click();
  EXPECT_TRUE(set.security()->isVisible());  // the lock needs a valid entry
  set.securityId()->setText("admin");
  set.securityPassword()->setText("1234");
  set.securityOk()->click();
  EXPECT_FALSE(set.security()->isVisible());
  EXPECT_TRUE(host.enabled);

  ShutdownPanel panel(host);
  CShutdownDlg shutdown(&owner, panel, host, ArtworkFolder(), 0);
  shutdown.show();
  EXPECT_FALSE(host.enabled);
  // The click lands on the label and not on the button, and must still choose entry 2.
  Click(&shutdown, QPoint(100, 56));  // the text "Windows Shutdown"
  EXPECT_EQ(panel.choice(), 2);
  EXPECT_FALSE(shutdown.choiceButton(1)->isEnabled());
  // Picture 3 is the one for a disabled button that is not latched, as in the table of the
  // HoverButton test.
  EXPECT_EQ(shutdown.choiceButton(1)->ShownImage(), 3);
  QImage shot = shutdown.grab().toImage();
  EXPECT_TRUE(shot.save(QString::fromStdString(ShotPath("shutdown.png").string())));
}

// Broken picture files must leave the windows usable: loading reports failure, while drawing,
// clock and gauge calls still go through.
TEST(ConsoleWindows, RunWithoutArtworkOrWithDamagedFiles) {
  testing::ScopedMachineRoot root;
  fs::path folder = root.path() / "Main";
  fs::create_directories(folder / "res");
  // A damaged skin (pixels cut off) and a damaged button strip.
  std::ofstream(folder / "QUENT_WINDOW_MAIN.bmp", std::ios::binary) << "BM" << std::string(60, '\x7f');
  // Two bytes are the bitmap signature with no header behind it.
  std::ofstream(folder / "res" / "761.bmp", std::ios::binary) << "BM";
  CMainSkinView::Options options;
  options.folder = folder;
  CMainSkinView view(nullptr, options);
  EXPECT_FALSE(view.skinLoaded());
  EXPECT_FALSE(view.button(MainControl::Exit)->imagesReady());
  view.SetIndicator(1, 1);
  view.SetBoxes(0, 0);  // no boxes: 0 %, no division by zero
  EXPECT_EQ(view.boxGauge()->GetWindowText(), " 0 %");
  // The third SYSTEMTIME field is the day of the week, so 2026, 1, 4, 1 is Thursday, 1 January
  // 2026.
  view.UpdateClock(SYSTEMTIME{2026, 1, 4, 1, 0, 0, 0, 0});
  // grab makes the widget paint itself, so this also runs the paint code without a skin.
  EXPECT_FALSE(view.grab().toImage().isNull());

  FakeHost host;
  ShutdownPanel panel(host);
  CShutdownDlg shutdown(nullptr, panel, host, folder, 5);
  EXPECT_FALSE(shutdown.hasBackground());
  EXPECT_FALSE(shutdown.grab().toImage().isNull());
}

// Writes the main window picture and the console windows to the build
// folder's screenshots, to be looked at.
TEST(ConsoleWindows, SkinnedScreenshots) {
  // A build without artwork skips the test rather than failing it.
  if (!fs::exists(ArtworkFolder() / "QUENT_WINDOW_MAIN.bmp")) GTEST_SKIP() << "artwork not built";
  CMainSkinView::Options options;
  options.folder = ArtworkFolder();
  CMainSkinView view(nullptr, options);
  ASSERT_TRUE(view.skinLoaded());
  view.DrawVersion(1, 0, 7);
  view.UpdateClock(SYSTEMTIME{2026, 12, 1, 14, 8, 5, 9, 0});
  view.SetIndicator(0, 0);
  view.SetIndicator(1, 1);
  view.SetIndicator(2, 1);
  // 200 boxes and 50 give the 75 % expected below: (200 - 50) / 200.
  view.SetBoxes(200, 50);
  view.LoadLogo(options.folder / "Logo.bmp");
  view.volume()->setRange(18, 28);
  view.volume()->setValue(22);
  // The view has to be shown before the button loop, because isVisible is false for a child of a
  // window that is not shown.
  view.show();
  EXPECT_EQ(view.boxGauge()->GetWindowText(), " 75 %");
  // Every visible main-window button has its pictures.
  for (int i = 0; i < kMainControlCount; ++i) {
    auto* b = view.button(static_cast<MainControl>(i));
    if (b->isVisible()) {
      EXPECT_TRUE(b->imagesReady()) << i;
    }
  }
  QImage main = view.grab().toImage();
  EXPECT_EQ(main.size(), QSize(1024, 768));
  EXPECT_TRUE(main.save(QString::fromStdString(ShotPath("main_window.png").string())));

  // Four cameras with a TV-out board: its own skin, cameras 1-4 moved right, the colour button shown.
  options.channel = 4;
  // The same options object is changed step by step, so the USB view further down keeps four
  // channels and TV-out as well.
  options.tvOut = true;
  CMainSkinView four(nullptr, options);
  EXPECT_TRUE(four.skinLoaded());
  EXPECT_TRUE(four.button(MainControl::ColorSet)->imagesReady());
  EXPECT_EQ(four.button(MainControl::Camera1)->x(), 456);
  EXPECT_TRUE(four.grab().toImage().save(QString::fromStdString(ShotPath("main_window_4ch_tvout.png").string())));

  // The USB capture box's skin: sound, minimise and connection list side by side.
  options.usbBox = true;
  CMainSkinView usb(nullptr, options);
  EXPECT_TRUE(usb.skinLoaded());
  // This view is never shown, so isVisible would be false; isVisibleTo asks whether the button
  // would appear once its window does.
  EXPECT_TRUE(usb.button(MainControl::Min)->isVisibleTo(&usb));
  EXPECT_TRUE(usb.grab().toImage().save(QString::fromStdString(ShotPath("main_window_usb.png").string())));

  FakeHost host;
  AccountInfo account[kAccountRows]{};
  CommonInfo common{};
  WriteText(account[0].adminId, "admin");
  WriteText(account[0].name, "Administrator");
  WriteText(account[1].adminId, "night");
  WriteText(account[1].name, "Night shift");
  UsersConsole users(account, common, host, 0);
  QWidget owner;
  UserWindowSet set(&owner, users, host, ArtworkFolder(), 0, nullptr);
  // Sorting is descending by ID, so "night" comes before "admin". Sync then copies the entries
  // into the list widget.
  users.FillList();
  users.SortList();
  set.Sync();
  ManualRecordPanel manualPanel(host, false);
  CManualRecordDlg manual(&owner, manualPanel, ArtworkFolder(), false, 0);
  manual.SetState(1);
  CConnectListDlg connections(&owner, host, ArtworkFolder(), 0);
  // The connection table is raw bytes. One record is copied to its start and the rest stays zero.
  std::vector<uint8_t> table(net::kConnListBytes, 0);
  net::ConnListInfo rec;
  rec.in_use = 1;
  std::strcpy(rec.login_id, "viewer1");
  std::strcpy(rec.address, "192.168.1.20");
  std::memcpy(table.data(), &rec, sizeof rec);
  connections.FillList(table);

  struct Shot {
    QWidget* w;
    const char* name;
  } shots[] = {{set.login(), "login.png"},       {set.security(), "security.png"},
               {set.userList(), "user_list.png"}, {set.userEdit(), "user_edit.png"},
               {&manual, "manual_record.png"},    {&connections, "connect_list.png"}};
  for (const auto& s : shots) {
    // The cast is unchecked, so each widget put into the table must be a CSkinnedWindow.
    auto* skinned = static_cast<CSkinnedWindow*>(s.w);
    EXPECT_TRUE(skinned->hasBackground()) << s.name;
    EXPECT_TRUE(s.w->grab().toImage().save(QString::fromStdString(ShotPath(s.name).string()))) << s.name;
  }
}

}  // namespace
}  // namespace dvr::console

namespace dvr::console {
namespace {

// Indicator 3 gives 749 whether on or off, and indicator 0 gives the same number when off.
// Indicator 5 has no picture and gives 0.
TEST(Indicators, PicturesAndPlaces) {
  struct Case {
    int indicator;
    bool on;
    int bitmap;
  } cases[] = {{0, true, 736}, {1, true, 759}, {2, true, 750}, {4, true, 573},
               {3, true, 749}, {3, false, 749}, {0, false, 749}, {5, true, 0}};
  for (const auto& c : cases) EXPECT_EQ(CIndicatorBitmaps::IndicatorBitmap(c.indicator, c.on), c.bitmap);
  EXPECT_EQ(CIndicatorBitmaps::Position(0), QPoint(909, 184));
  EXPECT_EQ(CIndicatorBitmaps::Position(2), QPoint(961, 184));
  EXPECT_EQ(CIndicatorBitmaps::Position(13), QPoint(66, 670));
  EXPECT_EQ(CIndicatorBitmaps::Position(40), QPoint());  // past the given entries: nothing drawn
  CIndicatorBitmaps bitmaps(ArtworkFolder());
  QImage img(1024, 768, QImage::Format_RGB32);
  // The painter is declared after the image so that it is destroyed first; Qt needs the image
  // alive while a painter is active on it.
  QPainter p(&img);
  // The returned rectangle is the place of position 2 with the picture's size of 20 by 20; an
  // empty one means nothing was drawn.
  EXPECT_EQ(bitmaps.DrawIndicator(p, 2, true, 0), QRect(961, 184, 20, 20));
  EXPECT_TRUE(bitmaps.DrawIndicator(p, 7, true, 0).isEmpty());   // no such picture
  EXPECT_TRUE(bitmaps.DrawIndicator(p, 0, true, 40).isEmpty());  // no such place
}

}  // namespace
}  // namespace dvr::console

namespace dvr::console {
namespace {

// Compares pixels of the date and time areas between clock updates: one second later the time
// differs and the date is identical, and past midnight the date differs too.
TEST(MainSkinView, DateRedrawnOnlyWhenTheDayChanges) {
  CMainSkinView::Options options;
  options.folder = ArtworkFolder();
  CMainSkinView view(nullptr, options);
  QRect date(kDateRect.x, kDateRect.y, kDateRect.width, kDateRect.height);
  QRect time(kTimeRect.x, kTimeRect.y, kTimeRect.width, kTimeRect.height);
  view.UpdateClock(SYSTEMTIME{2026, 12, 4, 31, 23, 59, 58, 0});
  // The copies are images of their own, so later drawing on the surface does not change them.
  QImage d1 = view.surface().copy(date), t1 = view.surface().copy(time);
  view.UpdateClock(SYSTEMTIME{2026, 12, 4, 31, 23, 59, 59, 0});
  EXPECT_EQ(view.surface().copy(date), d1);
  EXPECT_NE(view.surface().copy(time), t1);
  view.UpdateClock(SYSTEMTIME{2027, 1, 5, 1, 0, 0, 0, 0});  // across midnight
  EXPECT_NE(view.surface().copy(date), d1);
}

}  // namespace
}  // namespace dvr::console
