/*
 * Tests the colour adjust window against a host that keeps real values in a colour file and logs
 * each apply and write as text. The tests move sliders, switch cameras and send key and mouse
 * events, then compare the log, the file and the grabbed pixels. Each test that opens the window
 * works under its own scoped root folder, so files from one do not reach another.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/bmp_file.h"
#include "drives/test_root.h"
#include "windows/color_adjust_dlg.h"

namespace dvr::console {
namespace {

namespace fs = std::filesystem;

// A main window stand-in over a real colour file that records the calls.
struct FakeColourHost : ColourAdjustHost {
  explicit FakeColourHost(fs::path file, int channels = 16) : path(std::move(file)), channels(channels) {}
  // Reading leaves no trace in calls, so an empty list means that nothing was applied or written.
  TvOutColours ReadTvOutColors(int camera) override { return console::ReadTvOutColors(ini, path, camera); }
  void ApplyTvOutColor(int kind, int value, int camera) override {
    calls.push_back("apply " + std::to_string(kind) + " " + std::to_string(value) + " " + std::to_string(camera));
  }
  // Logs the call and also stores the value, so a test can check both the order of calls and what
  // the file holds afterwards.
  void WriteTvOutColor(int kind, int value, int camera) override {
    calls.push_back("write " + std::to_string(kind) + " " + std::to_string(value) + " " + std::to_string(camera));
    console::WriteTvOutColor(ini, path, kind, value, camera);
  }
  int ReadChannelCount() override { return channels; }

  CIniFile ini;
  fs::path path;
  int channels;
  std::vector<std::string> calls;
};

// The test binary folder comes from the environment; without it the path starts at the current
// folder.
fs::path RecorderArtwork() {
  const char* bin = std::getenv("DVR_TEST_BINARY_DIR");
  return fs::path(bin ? bin : ".") / "suite" / "Main";
}

void WritePlainBmp(const fs::path& path, uint32_t argb) {
  bmp::BmpImage image;
  image.width = CColorAdjustDlg::kWidth;
  image.height = CColorAdjustDlg::kHeight;
  // The width is widened to size_t first, so the product is not computed in int.
  image.pixels.assign(static_cast<size_t>(image.width) * image.height, argb);
  // A failed ASSERT leaves only this helper; the calling test goes on and is marked as failed.
  ASSERT_TRUE(bmp::WriteBmpFile(path, image).ok());
}

// Kinds 1 and 3 are read as signed: 0xD8 is 216, and 216 - 256 = -40. Kind 2 shows the same byte
// as 216.
TEST(ColourAdjust, BrightnessAndHueAreSignedBytes) {
  struct Case {
    int kind;
    uint8_t stored;
    int shown;
  } cases[] = {{1, 0xD8, -40}, {3, 0x80, -128}, {1, 0x7F, 127}, {2, 0xD8, 216}, {4, 0xFF, 255}, {5, 0, 0}};
  // The plus turns the byte into an int, so a failure prints a number and not a character.
  for (const auto& c : cases) EXPECT_EQ(ColourSliderValue(c.kind, c.stored), c.shown) << c.kind << " " << +c.stored;
}

// Camera 05's values appear on the sliders, and moving its contrast slider
// reaches the board and the file for that camera and that key only.
TEST(ColourAdjust, ChosenCameraShownAndOneValueStored) {
  testing::ScopedMachineRoot root;
  FakeColourHost host(root.path() / "ZEPCOLORINFO.INI");
  // Fills the file with defaults first, so the cameras not written below have known values. The
  // callback is of no interest here and does nothing.
  LoadOrCreateTvOutColours(host.ini, host.path, [](int, int, uint8_t) {});
  const int camera5[5] = {-40, 100, 12, 70, 60};  // kinds 1-5
  // Cameras count from 0 in the calls, so 4 is the one listed as "05"; kinds count from 1, hence
  // kind - 1 into the array.
  for (int kind = 1; kind <= 5; ++kind) WriteTvOutColor(host.ini, host.path, kind, camera5[kind - 1], 4);

  CColorAdjustDlg dlg(nullptr, host, root.path(), 0);
  EXPECT_EQ(dlg.size(), QSize(340, 166));
  EXPECT_EQ(dlg.cameraList()->currentText(), "01");
  EXPECT_EQ(dlg.slider(1061)->value(), 42);  // camera 01's defaults
  EXPECT_EQ(dlg.slider(1063)->value(), 88);

  dlg.cameraList()->setCurrentIndex(4);
  EXPECT_EQ(dlg.cameraList()->currentText(), "05");
  // The rows follow kinds 1-5, not the control numbers: kind 4 (70) sits on slider 1064 and kind 5
  // (60) on 1063.
  struct Shown {
    int control, value, minimum, maximum;
  } shown[] = {{1060, -40, -128, 127}, {1061, 100, 0, 255}, {1062, 12, -128, 127}, {1064, 70, 0, 255},
               {1063, 60, 0, 255}};
  for (const auto& s : shown) {
    EXPECT_EQ(dlg.slider(s.control)->value(), s.value) << s.control;
    EXPECT_EQ(dlg.slider(s.control)->minimum(), s.minimum) << s.control;
    EXPECT_EQ(dlg.slider(s.control)->maximum(), s.maximum) << s.control;
  }
  // Filling the sliders changes their values too, and those changes must not be taken for the
  // user's.
  EXPECT_TRUE(host.calls.empty()) << "showing a camera sends nothing";

  // A snapshot of all 16 cameras, so the check after the move can find a stray write to any other
  // camera or kind.
  std::vector<TvOutColours> before;
  for (int c = 0; c < 16; ++c) before.push_back(ReadTvOutColors(host.ini, host.path, c));
  // One step takes contrast from 100 to 101. The value is applied first and written second, and
  // the comparison is strict about that order.
  dlg.slider(1061)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"apply 2 101 4", "write 2 101 4"}));
  for (int c = 0; c < 16; ++c) {
    // Index k = 1 is kind 2, so exactly one of the 16 x 5 values may differ from the snapshot.
    TvOutColours now = ReadTvOutColors(host.ini, host.path, c);
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(now.value[k], c == 4 && k == 1 ? 101 : before[c].value[k]) << "camera " << c << " kind " << k + 1;
  }

  // A negative brightness goes out as such and reads back the same.
  host.calls.clear();
  dlg.slider(1060)->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"apply 1 -41 4", "write 1 -41 4"}));
  // Going to camera 01 and back makes the window load camera 05 again, so -41 has to come from
  // what was stored.
  dlg.cameraList()->setCurrentIndex(0);
  dlg.cameraList()->setCurrentIndex(4);
  EXPECT_EQ(dlg.slider(1060)->value(), -41);
}

TEST(ColourAdjust, CameraListFollowsTheChannelCount) {
  testing::ScopedMachineRoot root;
  // A channel count of 0 still gives the full list of 16 cameras.
  for (auto [channels, count, last] : {std::tuple{4, 4, "04"}, std::tuple{16, 16, "16"}, std::tuple{0, 16, "16"}}) {
    FakeColourHost host(root.path() / "none.ini", channels);
    CColorAdjustDlg dlg(nullptr, host, root.path(), 0);
    ASSERT_EQ(dlg.cameraList()->count(), count) << channels;
    EXPECT_EQ(dlg.cameraList()->itemText(0), "01");
    EXPECT_EQ(dlg.cameraList()->itemText(count - 1), last);
    EXPECT_EQ(dlg.slider(1061)->value(), 0) << "an unreadable file gives 0 values";
  }
}

// The language's picture, else the English one, else plain drawing.
TEST(ColourAdjust, BackgroundByLanguage) {
  testing::ScopedMachineRoot root;
  const fs::path folder = root.path() / "Main";
  fs::create_directories(folder);
  FakeColourHost host(root.path() / "none.ini");
  // Taken in a lambda so that this window is gone before any picture exists; the pixel is the
  // colour of plain drawing.
  const QRgb plain = [&] {
    CColorAdjustDlg dlg(nullptr, host, folder, 0);
    EXPECT_FALSE(dlg.hasBackground());
    return dlg.grab().toImage().pixel(4, 150);
  }();

  // One name is in lower case and the other in upper case, so the lookup has to ignore case to
  // find both.
  WritePlainBmp(folder / "eng_window_coloradjust.bmp", 0xFF0000C0);
  WritePlainBmp(folder / "RUS_WINDOW_COLORADJUST.BMP", 0xFFC00000);
  struct Case {
    int language;
    // Only language 5 has a picture of its own here; 3 and 13 must end up with the English colour,
    // just as 0 does.
    QRgb pixel;
  } cases[] = {{0, 0xFF0000C0}, {5, 0xFFC00000}, {3, 0xFF0000C0}, {13, 0xFF0000C0}};
  for (const auto& c : cases) {
    CColorAdjustDlg dlg(nullptr, host, folder, c.language);
    EXPECT_TRUE(dlg.hasBackground());
    const QImage shot = dlg.grab().toImage();
    EXPECT_EQ(shot.pixel(4, 150), c.pixel) << c.language;
    // A thin border all round, the picture inside it.
    for (QPoint edge : {QPoint(0, 80), QPoint(339, 80), QPoint(170, 0), QPoint(170, 165)})
      EXPECT_EQ(shot.pixel(edge), 0xFF000000u) << c.language << " " << edge.x() << "," << edge.y();
    // One pixel in from the left edge the picture has begun, so the border is a single pixel wide.
    EXPECT_EQ(shot.pixel(1, 80), c.pixel) << c.language;
  }
  // If plain drawing had the English colour, the pixel checks above could not tell a loaded
  // picture from none.
  EXPECT_NE(plain, 0xFF0000C0u);

  // The built artwork: the skin and the close button's strip.
  if (fs::exists(RecorderArtwork() / "eng_window_coloradjust.bmp")) {
    // This part runs only where the artwork has been built; elsewhere the test ends without it.
    CColorAdjustDlg dlg(nullptr, host, RecorderArtwork(), 0);
    EXPECT_TRUE(dlg.hasBackground());
    EXPECT_TRUE(dlg.closeButton()->imagesReady());
    EXPECT_EQ(dlg.closeButton()->geometry(), QRect(291, 43, 42, 26));
    // Kept with the other windows' screenshots, to be looked at.
    const fs::path shots = RecorderArtwork().parent_path().parent_path() / "screenshots";
    fs::create_directories(shots);
    dlg.show();
    EXPECT_TRUE(dlg.grab().toImage().save(QString::fromStdString((shots / "color_adjust.png").string())));
  }
}

// Enter and Esc leave it open, the client area drags it, the close button
// ends the modal run.
TEST(ColourAdjust, KeysDragAndClose) {
  testing::ScopedMachineRoot root;
  FakeColourHost host(root.path() / "none.ini");
  CColorAdjustDlg dlg(nullptr, host, root.path(), 0);
  dlg.show();
  // Each key goes to the window and to its camera list, since a focused child could handle it
  // differently.
  for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &press);
    QApplication::sendEvent(dlg.cameraList(), &press);
  }
  EXPECT_TRUE(dlg.isVisible());

  const QPoint start = dlg.pos();
  const QPoint at(10, 150), global = dlg.mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&dlg, &press);
  // The local position stays the same and only the global one moves by (30, 20), so the drag is
  // measured in screen coordinates.
  QMouseEvent move(QEvent::MouseMove, at, global + QPoint(30, 20), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&dlg, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global + QPoint(30, 20), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&dlg, &release);
  EXPECT_EQ(dlg.pos(), start + QPoint(30, 20));

  // Queued before exec(), which blocks until the window closes; the click then runs inside exec's
  // own event loop.
  QTimer::singleShot(0, dlg.closeButton(), &QAbstractButton::click);
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  EXPECT_FALSE(dlg.isVisible());
  // Opening, dragging and closing the window must not apply or write a colour.
  EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace dvr::console
