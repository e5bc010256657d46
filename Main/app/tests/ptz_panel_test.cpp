// The side panel of the recorder's main window: the PTZ window exists only
// when PTZINFO.INI enables a camera, takes the panel from the manual record
// window and back, and carries out the viewers' PTZ commands only while it
// holds the panel. The camera's port is a pseudo-terminal standing in for COM1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "app/main_dlg.h"
#include "demo_machine.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "hardware/machine_hardware.h"
#include "ptz/ptz_cameras.h"
#include "ptz/ptz_control.h"
#include "ptz/ptz_window.h"
#include "serial/tests/pty_pair.h"
#include "windows/panel_windows_qt.h"
#include "qt_app_test.h"

namespace dvr::recorder {
namespace {

using Bytes = std::vector<uint8_t>;

std::filesystem::path ProgramFolder() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return (b ? std::filesystem::path(b) : std::filesystem::current_path()) / "suite" / "Main";
}

void Mouse(QWidget* w, QEvent::Type type) {
  const QPoint at(2, 120);
  const bool up = type == QEvent::MouseButtonRelease;
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, up ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

class RecorderPtzPanel : public QtAppTest {
 protected:

  void SetUp() override {
    hardware::InstallMachineHardware();
    tools::DemoOptions o;
    o.server = false;
    o.cameras = 4;
    ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
    pty.MapAsCom(1, root.path());
    ref.MapAsCom(9, root.path());
  }
  // Camera 3 on protocol 16 at address 7; `enable` is its ENABLE line.
  void WritePtzInfo(const std::string& enable) {
    std::ofstream(WindowsDriveRoot() / "PTZINFO.INI")
        << "[ENABLE]\r\nFILEEXISTFLAG=1\r\n[NO.03]\r\n" << enable
        << "MODEL=16\r\nBAUDRATE=9600\r\nCOMPORTNUM=1\r\nCAMERAADDRESS=7\r\nPANSPEED=16\r\nTILTSPEED=8\r\n";
  }
  std::unique_ptr<CMainDlg> Window() {
    CMainDlg::Options options;
    options.folder = ProgramFolder();
    auto dlg = std::make_unique<CMainDlg>(options);
    EXPECT_TRUE(dlg->Create());
    dlg->show();
    return dlg;
  }
  // What the same operations write through a port of their own.
  Bytes Expected(const std::function<void(ptz::CPtzControl&)>& ops) {
    ptz::CPtzControl c;
    c.Create(16);
    EXPECT_TRUE(c.Open(9, 9600));
    ops(c);
    return ref.Read(1, 50);
  }
  Bytes Sent(size_t count) { return pty.Read(count, 50); }

  testing::ScopedMachineRoot root;
  testing::PtyPair pty;
  testing::PtyPair ref;
};

constexpr uint32_t kZoomInPress = 0x03080100, kZoomInRelease = 0x03080000;
constexpr uint32_t kRightPress = 0x030E0100;

TEST_F(RecorderPtzPanel, RemoteCommandsReachTheCameraOnlyWhileThePtzWindowHasThePanel) {
  WritePtzInfo("ENABLE=1\r\n");
  auto dlg = Window();
  console::CPtzDlg* ptzWin = dlg->ptzWindow();
  console::CManualRecordDlg* manual = dlg->manualWindow();
  ASSERT_NE(ptzWin, nullptr);
  EXPECT_EQ(ptzWin->parentWidget(), dlg.get());
  EXPECT_EQ(ptzWin->geometry(), QRect(870, 464, 150, 126));
  EXPECT_EQ(ptzWin->GetCurrentModel(), 16);

  // The manual record window starts in the panel: remote commands are ignored.
  EXPECT_EQ(dlg->panelChoice(), 0);
  EXPECT_TRUE(manual->isVisible());
  EXPECT_FALSE(ptzWin->isVisible());
  dlg->OnRemotePtz(kZoomInPress);
  dlg->OnRemotePtz(kZoomInRelease);
  EXPECT_TRUE(pty.Read(0, 50).empty());

  // A double click on it hands the panel to the PTZ window.
  Mouse(manual, QEvent::MouseButtonDblClick);
  EXPECT_EQ(dlg->panelChoice(), 1);
  EXPECT_TRUE(ptzWin->isVisible());
  EXPECT_FALSE(manual->isVisible());
  dlg->OnRemotePtz(kZoomInPress);
  dlg->OnRemotePtz(kZoomInRelease);
  Bytes want = Expected([](ptz::CPtzControl& c) {
    c.ZoomIn(1, 7);
    c.ZoomIn(0, 7);
  });
  EXPECT_EQ(Sent(want.size()), want);

  // Manual recording switched in the PTZ window shows in the other window too.
  ptzWin->control(console::CPtzDlg::kManualRecord)->click();
  EXPECT_EQ(manual->button()->ShownImage(), 2);

  // A held press is let go when the panel goes back to the manual record
  // window (background click); later commands write nothing.
  dlg->OnRemotePtz(kRightPress);
  want = Expected([](ptz::CPtzControl& c) { c.PanRight(1, 7, 16); });
  EXPECT_EQ(Sent(want.size()), want);
  Mouse(ptzWin, QEvent::MouseButtonPress);
  Mouse(ptzWin, QEvent::MouseButtonRelease);
  EXPECT_EQ(dlg->panelChoice(), 0);
  EXPECT_FALSE(ptzWin->isVisible());
  EXPECT_TRUE(manual->isVisible());
  want = Expected([](ptz::CPtzControl& c) { c.PanRight(0, 7, 16); });
  EXPECT_EQ(Sent(want.size()), want);
  dlg->OnRemotePtz(kZoomInPress);
  dlg->OnRemotePtz(kZoomInRelease);
  EXPECT_TRUE(pty.Read(0, 50).empty());
  dlg->Teardown();
  EXPECT_EQ(dlg->ptzWindow(), nullptr);
}

// A camera section without ENABLE, or no file at all: no PTZ window, and the
// manual record window keeps the panel.
TEST_F(RecorderPtzPanel, NoPtzWindowWithoutAnEnabledCamera) {
  for (const bool file : {true, false}) {
    if (file) WritePtzInfo("");
    else std::filesystem::remove(WindowsDriveRoot() / "PTZINFO.INI");
    auto dlg = Window();
    EXPECT_EQ(dlg->ptzWindow(), nullptr) << file;
    Mouse(dlg->manualWindow(), QEvent::MouseButtonDblClick);
    EXPECT_EQ(dlg->panelChoice(), 0) << file;
    EXPECT_TRUE(dlg->manualWindow()->isVisible()) << file;
    dlg->OnRemotePtz(kZoomInPress);
    EXPECT_TRUE(pty.Read(0, 50).empty()) << file;
  }
}

}  // namespace
}  // namespace dvr::recorder
