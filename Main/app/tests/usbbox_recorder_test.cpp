// The recorder on the USB capture box (the simulated one, fitted for this
// process): COLOR SETUP is there, hidden, from the start; the stored colours
// reach the box's decoder once it runs; a right press on the live pane shows
// the window in front of a disabled live view, its sliders and DEFAULT reach
// the decoder's registers, OK puts it away, and the recorder's end hides it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cstdlib>
#include <cstring>

#include "app/live_view.h"
#include "app/main_dlg.h"
#include "box_files.h"
#include "demo_machine.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "hardware/machine_hardware.h"
#include "hardware/simulated_machine.h"
#include "qt_app_test.h"
#include "settings/setup_store.h"
#include "usb_capture_box.h"
#include "windows/color_setup_dlg.h"

namespace dvr::recorder {
namespace {

std::filesystem::path ProgramFolder() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return (b ? std::filesystem::path(b) : std::filesystem::current_path()) / "suite" / "Main";
}

// Pumps events until `done` holds or `ms` pass.
template <typename F>
bool PumpUntil(F done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void LeftDoubleClick(QWidget* w, QPoint at) {
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
}

void RightPress(QWidget* w, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

TEST(RecorderUsbBox, ColorSetupFollowsTheBoxFromStartToEnd) {
  ::setenv("DVR_SIM_USB_BOX", "1", 1);
  hardware::InstallMachineHardware();
  testing::ScopedMachineRoot root;
  tools::DemoOptions o;  // what dvr_demo_setup --usb-box prepares
  o.server = false;
  o.cameras = 1;
  o.captureRate = 30;
  o.liveLayout = 0;
  o.audioCameras = {};
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  ASSERT_TRUE(sim::WriteUsbBoxFiles(WindowsFolder()).ok());

  int argc = 1;
  char name[] = "recorder_usbbox_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  sim::UsbCaptureBox* box = hardware::InstalledMachine()->usbBox();
  ASSERT_TRUE(box);

  CMainDlg::Options options;
  options.folder = ProgramFolder();
  CMainDlg dlg(options);
  ASSERT_TRUE(dlg.Create());
  ASSERT_TRUE(dlg.recorder().usbBox());
  console::CColorSetupDlg* colours = dlg.colorSetupWindow();
  ASSERT_TRUE(colours);
  EXPECT_FALSE(colours->isVisible());
  EXPECT_EQ(colours->windowTitle(), "COLOR SETUP");
  dlg.show();
  ASSERT_TRUE(PumpUntil([&] { return dlg.running(); }, 60000));
  EXPECT_FALSE(colours->isVisible());

  // The live view is the box's taller one, 840 x 730, from the start and
  // back from full screen, and the overlay is shown where it lies.
  CLiveViewDlg* live = dlg.liveView();
  const QRect normal(20, 20, 840, 730);
  EXPECT_EQ(live->geometry(), normal);
  ASSERT_TRUE(PumpUntil([&] { return !live->panes().empty() && dlg.overlay()->position(); }, 20000));
  EXPECT_EQ(dlg.overlay()->position()->destination, (SurfaceRect{20, 20, 860, 750}));
  LeftDoubleClick(live, QPoint(100, 100));
  ASSERT_TRUE(PumpUntil([&] { return live->geometry() == QRect(0, 0, 1024, 768); }, 20000));
  EXPECT_EQ(dlg.overlay()->position()->destination, (SurfaceRect{0, 0, 1024, 768}));
  LeftDoubleClick(live, QPoint(100, 100));
  ASSERT_TRUE(PumpUntil([&] { return live->geometry() != QRect(0, 0, 1024, 768); }, 20000));
  EXPECT_EQ(live->geometry(), normal);
  EXPECT_EQ(dlg.overlay()->position()->destination, (SurfaceRect{20, 20, 860, 750}));

  // The stored colours (the settings' defaults) reached the running box.
  struct Register {
    int control;
    uint8_t reg;
  } const registers[] = {{1067, 0x15}, {1068, 0x10}, {1069, 0x11}, {1070, 0x12}, {1071, 0x13}, {1072, 0x14}};
  const uint8_t stored[] = {0x00, 0xD8, 96, 0, 127, 90};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(box->DecoderRegister(registers[i].reg), stored[i]) << i;
  const CameraInfo before = dlg.recorder().settings().camera[0];

  // A right press on the camera's pane.
  ASSERT_TRUE(PumpUntil([&] { return !live->panes().empty() && live->CameraAt(QPoint(
                                                                  live->panes()[0].left + 20,
                                                                  live->panes()[0].top + 20)) == 0; },
                        20000));
  RightPress(live, QPoint(live->panes()[0].left + 20, live->panes()[0].top + 20));
  EXPECT_TRUE(colours->isVisible());
  EXPECT_TRUE(colours->isEnabled());
  EXPECT_FALSE(live->isEnabled());

  // Each slider reaches its register with its position as a byte.
  const int positions[] = {-128, 100, 200, 9, 3, 250};
  for (size_t i = 0; i < 6; ++i) {
    colours->slider(registers[i].control)->setValue(positions[i]);
    EXPECT_EQ(box->DecoderRegister(registers[i].reg), static_cast<uint8_t>(positions[i])) << i;
  }
  EXPECT_EQ(static_cast<uint8_t>(dlg.recorder().settings().camera[0].hue), 0x80);
  EXPECT_EQ(dlg.recorder().settings().camera[0].brightness, 100);
  // DEFAULT brings every register back.
  colours->defaultButton()->click();
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(box->DecoderRegister(registers[i].reg), stored[i]) << i;
  EXPECT_EQ(std::memcmp(&before, &dlg.recorder().settings().camera[0], sizeof before), 0);

  const char* out = std::getenv("DVR_TEST_BINARY_DIR");
  if (out) {
    QImage shot = colours->grab().toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString(std::string(out) + "/recorder_color_setup.png")));
  }
  colours->okButton()->click();
  EXPECT_FALSE(colours->isVisible());
  EXPECT_TRUE(live->isEnabled());

  // The end hides it with the other windows.
  RightPress(live, QPoint(live->panes()[0].left + 20, live->panes()[0].top + 20));
  ASSERT_TRUE(colours->isVisible());
  dlg.OnPortixNotify(256);  // the box is pulled out: "Program Exit"
  ASSERT_TRUE(dlg.end().ended());
  EXPECT_FALSE(colours->isVisible());
  dlg.Teardown();
  EXPECT_EQ(dlg.colorSetupWindow(), nullptr);
}

}  // namespace
}  // namespace dvr::recorder
