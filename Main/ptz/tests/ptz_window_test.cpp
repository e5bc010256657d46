// The PTZ window driven offscreen: mouse clicks on its buttons and remote
// commands, read back from the pseudo-terminal standing in for COM1.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <fstream>

#include "drives/test_root.h"
#include "ptz/ptz_window.h"
#include "serial/tests/pty_pair.h"

namespace dvr::console {
namespace {

using namespace ptz;
using Bytes = std::vector<uint8_t>;

// Stands in for the main window and records each request in order, so a test can check the values
// and the number of calls.
struct FakeHost : PtzWindowHost {
  void SetManualRecord(int on) override { manual.push_back(on); }
  void ShowManualRecordPanel() override { ++panelCalls; }
  std::vector<int> manual;
  int panelCalls = 0;
};

// The event goes straight to the widget and is handled before the call returns, so the window need
// not be visible and results can be read at once. Qt expects the set of held buttons after the
// event: left on a press, none on a release.
void Mouse(QWidget* w, QEvent::Type type, QPoint at = {2, 2}) {
  const bool press = type == QEvent::MouseButtonPress;
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, press ? Qt::LeftButton : Qt::NoButton,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
void Click(QWidget* w) {
  Mouse(w, QEvent::MouseButtonPress);
  Mouse(w, QEvent::MouseButtonRelease);
}

// The enable argument is either a whole line with its line end or empty, so the key can be left
// out altogether instead of being set to 0. The literal zero in the heading suits one-digit camera
// numbers: 4 gives NO.04.
std::string Section(int n, const std::string& enable, int model, int address) {
  return "[NO.0" + std::to_string(n) + "]\r\n" + enable + "MODEL=" + std::to_string(model) +
         "\r\nBAUDRATE=9600\r\nCOMPORTNUM=1\r\nCAMERAADDRESS=" + std::to_string(address) +
         "\r\nPANSPEED=16\r\nTILTSPEED=8\r\n";
}

// The window writes to COM1, while a bare CPtzControl plays the same operations into COM9.
// Comparing the two streams tests the window's choice and order of commands without spelling out
// protocol bytes. Windows keep using the host and the warning list, so a test must declare its
// fixture before them.
struct Fixture {
  testing::ScopedMachineRoot root;
  testing::PtyPair pty;
  testing::PtyPair ref;
  FakeHost host;
  std::vector<std::string> warnings;

  Fixture() {
    pty.MapAsCom(1, root.path());
    ref.MapAsCom(9, root.path());
    // Camera 2 lacks ENABLE and stays out of the rotation.
    std::ofstream(PtzInfoPath()) << "[ENABLE]\r\nFILEEXISTFLAG=1\r\n"
                                 << Section(1, "ENABLE=1\r\n", 6, 1) << Section(2, "", 16, 2)
                                 << Section(4, "ENABLE=1\r\n", 16, 4);
  }
  std::unique_ptr<CPtzDlg> Window(int lang = 0) {
    PtzContext ctx{&RealClock(), [this](const std::string& t, const std::string&) { warnings.push_back(t); }};
    return std::make_unique<CPtzDlg>(nullptr, host, root.path(), false, lang, ctx);
  }
  // A new control is built for every call, so no state carries over from an earlier sequence.
  // Model and operations must match those of the camera under test, or the reference bytes mean
  // nothing.
  Bytes Expected(int model, const std::function<void(CPtzControl&)>& ops) {
    CPtzControl c;
    c.Create(model);
    EXPECT_TRUE(c.Open(9, 9600));
    ops(c);
    return ref.Read(1, 50);
  }
  // Bytes are consumed as they are read, so each check has to take its own before the next action
  // is judged.
  Bytes Sent(size_t count) { return pty.Read(count, 50); }
};

TEST(PtzWindow, MouseDrivesTheChosenCamera) {
  Fixture f;
  auto w = f.Window();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->size(), QSize(150, 126));
  EXPECT_EQ(w->control(CPtzDlg::kUp)->geometry(), QRect(64, 58, 23, 17));
  EXPECT_EQ(w->control(CPtzDlg::kNear)->geometry(), QRect(126, 94, 24, 24));
  // Camera 1 is chosen at the start, and its section holds model 6.
  EXPECT_EQ(w->GetCurrentModel(), 6);
  // Protocol 6 offers no limits, power or light.
  EXPECT_TRUE(w->control(CPtzDlg::kUp)->isEnabled());
  EXPECT_TRUE(w->control(CPtzDlg::kRightDown)->isEnabled());
  EXPECT_FALSE(w->control(CPtzDlg::kPower)->isEnabled());
  EXPECT_FALSE(w->control(CPtzDlg::kLeftLimit)->isEnabled());
  EXPECT_TRUE(w->control(CPtzDlg::kCamUp)->isEnabled());

  Click(w->control(CPtzDlg::kUp));
  Click(w->control(CPtzDlg::kPower));  // disabled: nothing
  Mouse(w->control(CPtzDlg::kZoomIn), QEvent::MouseButtonPress);
  // A click is a start (1) followed by a stop (0), at address 1 and tilt speed 8 from the
  // settings. Bytes from the disabled power button would land ahead of the zoom bytes and break
  // the comparison. Zoom has no stop yet because its button is still held.
  Bytes want = f.Expected(6, [](CPtzControl& c) {
    c.TiltUp(1, 1, 8);
    c.TiltUp(0, 1, 8);
    c.ZoomIn(1, 1);
  });
  EXPECT_EQ(f.Sent(want.size()), want);
  Mouse(w->control(CPtzDlg::kZoomIn), QEvent::MouseButtonRelease);
  want = f.Expected(6, [](CPtzControl& c) { c.ZoomIn(0, 1); });
  EXPECT_EQ(f.Sent(want.size()), want);

  Click(w->control(CPtzDlg::kCamUp));  // camera 2 has no ENABLE: on to 4
  EXPECT_EQ(w->logic().currentCamera(), 4);
  EXPECT_TRUE(w->control(CPtzDlg::kPower)->isEnabled());
  Click(w->control(CPtzDlg::kPower));
  Click(w->control(CPtzDlg::kRightLimit));
  Click(w->control(CPtzDlg::kLeftDown));
  // Button kinds differ in what one click sends: power a single call, the right limit the same
  // call twice, and the diagonal a start and a stop with pan speed 16 and tilt speed 8.
  want = f.Expected(16, [](CPtzControl& c) {
    c.Power(1, 4);
    c.RightLimit(1, 4);
    c.RightLimit(1, 4);
    c.LeftDown(1, 4, 16, 8);
    c.LeftDown(0, 4, 16, 8);
  });
  EXPECT_EQ(f.Sent(want.size()), want);
  EXPECT_TRUE(w->logic().power());
  EXPECT_EQ(w->control(CPtzDlg::kPower)->ShownImage(), 2);  // latched look

  // Stepping down from 4 passes over camera 2 again. Back on model 6, the latched power state is
  // gone as well as the button's use.
  Click(w->control(CPtzDlg::kCamDown));
  EXPECT_EQ(w->logic().currentCamera(), 1);
  EXPECT_FALSE(w->logic().power());
  EXPECT_FALSE(w->control(CPtzDlg::kPower)->isEnabled());
  EXPECT_TRUE(f.warnings.empty());
}

TEST(PtzWindow, RemoteCommandsActOnlyWhileShown) {
  Fixture f;
  auto w = f.Window();
  // The top byte selects the camera, the next the command, and the third tells start (01) from
  // stop (00).
  w->OnRemoteCommand(0x04080100);  // Zoom In on camera 4, window hidden
  EXPECT_EQ(w->logic().currentCamera(), 1);
  EXPECT_TRUE(f.pty.Read(0, 50).empty());

  w->show();
  w->OnRemoteCommand(0x04080100);
  w->OnRemoteCommand(0x04080000);
  w->OnRemoteCommand(0x04050000);  // Light toggles on
  EXPECT_EQ(w->logic().currentCamera(), 4);
  EXPECT_TRUE(w->control(CPtzDlg::kLight)->isEnabled());
  EXPECT_EQ(w->control(CPtzDlg::kLight)->ShownImage(), 2);
  const Bytes want = f.Expected(16, [](CPtzControl& c) {
    c.ZoomIn(1, 4);
    c.ZoomIn(0, 4);
    c.Light(1, 4);
  });
  EXPECT_EQ(f.Sent(want.size()), want);

  // A press held when the window goes: its stop goes out, later commands do not.
  w->OnRemoteCommand(0x040E0100);
  // The press is read off first, so that the bytes following hide() can only be the stop.
  const Bytes press = f.Expected(16, [](CPtzControl& c) { c.PanRight(1, 4, 16); });
  EXPECT_EQ(f.Sent(press.size()), press);
  w->hide();
  const Bytes stop = f.Expected(16, [](CPtzControl& c) { c.PanRight(0, 4, 16); });
  EXPECT_EQ(f.Sent(stop.size()), stop);
  w->OnRemoteCommand(0x040E0000);
  EXPECT_TRUE(f.pty.Read(0, 50).empty());
}

TEST(PtzWindow, ManualRecordBackgroundAndTooltip) {
  Fixture f;
  auto w = f.Window(0);
  EXPECT_EQ(w->control(CPtzDlg::kManualRecord)->toolTip(), "Manual Recording");
  // Setting the state changes the button's look without calling the host: after the click below
  // the host has seen a single value.
  w->SetManualRecordState(1);
  EXPECT_EQ(w->control(CPtzDlg::kManualRecord)->ShownImage(), 2);
  // The click inverts the state, so from 1 the host is asked for 0.
  Click(w->control(CPtzDlg::kManualRecord));
  EXPECT_EQ(f.host.manual, (std::vector<int>{0}));
  EXPECT_EQ(w->control(CPtzDlg::kManualRecord)->ShownImage(), 0);

  Click(w.get());  // background, panel switching off
  EXPECT_EQ(f.host.panelCalls, 0);
  w->EnablePanelSwitch(1);
  Click(w.get());
  EXPECT_EQ(f.host.panelCalls, 1);

  // Language index 2 yields an empty tooltip, not the English one.
  auto other = f.Window(2);
  EXPECT_TRUE(other->control(CPtzDlg::kManualRecord)->toolTip().isEmpty());
}

// The chosen camera's number in orange between CAM UP and CAM DOWN.
TEST(PtzWindow, CameraNumberDrawn) {
  Fixture f;
  auto w = f.Window();
  // Counts pixels of exactly this orange in the 23 x 17 area at (64, 15) and returns a copy of the
  // same area. Blended edge pixels do not count, hence the loose lower bound of 10 below. The
  // copies show that the digit itself changed.
  auto orange = [&] {
    const QImage img = w->grab().toImage();
    int n = 0;
    for (int y = 15; y < 32; ++y)
      for (int x = 64; x < 87; ++x) n += img.pixelColor(x, y) == QColor(255, 128, 0);
    return std::make_pair(n, img.copy(64, 15, 23, 17));
  };
  const auto [n1, one] = orange();
  EXPECT_GT(n1, 10);
  Click(w->control(CPtzDlg::kCamUp));
  const auto [n4, four] = orange();
  EXPECT_GT(n4, 10);
  EXPECT_NE(one, four);
}

}  // namespace
}  // namespace dvr::console
