// The PTZ window's logic on pseudo-terminals: clicks, holds with their repeat
// thread, camera changes under a running repeat, toggles and remote commands.
// The expected bytes are what a dispatcher of the same protocol writes for the
// operation the window should have asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "drives/test_root.h"
#include "ptz/ptz_window_logic.h"
#include "ptz/tests/gate_clock.h"
#include "serial/tests/pty_pair.h"

namespace dvr::console {
namespace {

using namespace std::chrono_literals;
using namespace ptz;
using Bytes = std::vector<uint8_t>;

using test_support::GateClock;

struct FakeHost : PtzWindowHost {
  void SetManualRecord(int on) override { manual.push_back(on); }
  void ShowManualRecordPanel() override { ++panelCalls; }
  std::vector<int> manual;
  int panelCalls = 0;
};

PtzCameraInfo Camera(int model, int address, int port = 1, int pan = 0x20, int tilt = 0x30) {
  PtzCameraInfo c{};
  c.enable = 1;
  c.model = model;
  c.baudRate = 9600;
  c.comPort = uint8_t(port);
  c.address = uint8_t(address);
  c.panSpeed = uint16_t(pan);
  c.tiltSpeed = uint16_t(tilt);
  return c;
}

struct Fixture {
  testing::ScopedMachineRoot root;
  testing::PtyPair pty;  // COM1, the cameras' line
  testing::PtyPair ref;  // COM9, where the expected bytes are made
  GateClock gate;
  FakeHost host;
  std::vector<std::string> warnings;
  std::unique_ptr<CPtzWindowLogic> logic;

  Fixture() {
    pty.MapAsCom(1, root.path());
    ref.MapAsCom(9, root.path());
  }
  // A window over `cams` (record n-1 for camera n); `gated` paces repeats by the gate.
  CPtzWindowLogic& Open(const PtzCameras& cams, bool gated = false) {
    PtzContext ctx{gated ? static_cast<Clock*>(&gate) : &RealClock(),
                   [this](const std::string& t, const std::string&) { warnings.push_back(t); }};
    logic = std::make_unique<CPtzWindowLogic>(host, ctx);
    logic->Init(cams);
    return *logic;
  }
  // What a dispatcher of `model` writes for `ops`.
  Bytes Expected(int model, const std::function<void(CPtzControl&)>& ops) {
    CPtzControl c;
    c.Create(model);
    EXPECT_TRUE(c.Open(9, 9600));
    ops(c);
    return ref.Read(1, 50);
  }
  // Everything the window wrote, waiting for `count` bytes at most 3 s.
  Bytes Sent(size_t count) { return pty.Read(count, 50); }
  bool Quiet() { return pty.Read(0, 50).empty(); }
};

// Runs `call` on another thread (it joins a repeat thread), lets the sleeping
// repeat thread go once it has been told to stop, and waits.
void WhileSleeping(CPtzWindowLogic& logic, GateClock& gate, int type, const std::function<void()>& call) {
  std::thread t(call);
  for (int i = 0; i < 5000 && logic.isRepeating(type); ++i) std::this_thread::sleep_for(1ms);
  gate.WakeOne();
  t.join();
}

// Every command button of a protocol without repeat: the operation with flag 1
// at the press and 0 at the release, the camera's address and speeds; a limit
// goes out with flag 1 both times.
TEST(PtzWindowLogic, ClicksSendEachButtonsOperation) {
  Fixture f;
  PtzCameras cams{};
  cams[3] = Camera(16, 7);
  CPtzWindowLogic& w = f.Open(cams);
  ASSERT_EQ(w.currentCamera(), 4);
  ASSERT_EQ(w.buttonGroups(), 0xFF);
  struct Row {
    int type;
    std::function<int(CPtzControl&, int)> op;
  };
  const Row rows[] = {
      {kCmdTiltUp, [](CPtzControl& c, int fl) { return c.TiltUp(fl, 7, 0x30); }},
      {kCmdTiltDown, [](CPtzControl& c, int fl) { return c.TiltDown(fl, 7, 0x30); }},
      {kCmdPanRight, [](CPtzControl& c, int fl) { return c.PanRight(fl, 7, 0x20); }},
      {kCmdPanLeft, [](CPtzControl& c, int fl) { return c.PanLeft(fl, 7, 0x20); }},
      {kCmdRightUp, [](CPtzControl& c, int fl) { return c.RightUp(fl, 7, 0x20, 0x30); }},
      {kCmdLeftDown, [](CPtzControl& c, int fl) { return c.LeftDown(fl, 7, 0x20, 0x30); }},
      {kCmdZoomIn, [](CPtzControl& c, int fl) { return c.ZoomIn(fl, 7); }},
      {kCmdFocusNear, [](CPtzControl& c, int fl) { return c.FocusNear(fl, 7); }},
      {kCmdRightLimit, [](CPtzControl& c, int) { return c.RightLimit(1, 7); }},
  };
  for (const Row& r : rows) {
    const Bytes want = f.Expected(16, [&](CPtzControl& c) {
      r.op(c, 1);
      r.op(c, 0);
    });
    ASSERT_FALSE(want.empty()) << r.type;
    w.Press(r.type);
    w.Release(r.type);
    EXPECT_EQ(f.Sent(want.size()), want) << "type " << r.type;
  }
  EXPECT_TRUE(f.warnings.empty());
}

// A 100 ms click on a 500 ms protocol: nothing at the press, one press frame an
// interval later, then the stop.
TEST(PtzWindowLogic, ShortClickOnARepeatingProtocol) {
  Fixture f;
  PtzCameras cams{};
  cams[0] = Camera(3, 2);
  CPtzWindowLogic& w = f.Open(cams, true);
  w.Press(kCmdTiltUp);
  ASSERT_TRUE(f.gate.WaitForSleeps(1));
  EXPECT_TRUE(f.Quiet());
  WhileSleeping(w, f.gate, kCmdTiltUp, [&] { w.Release(kCmdTiltUp); });
  const Bytes want = f.Expected(3, [](CPtzControl& c) {
    c.TiltUp(1, 2, 0x30);
    c.TiltUp(0, 2, 0x30);
  });
  EXPECT_EQ(f.Sent(want.size()), want);
  EXPECT_EQ(f.gate.requested(), (std::vector<int64_t>{500}));
}

// Whether `got` is `frame` repeated between `least` and `most` times.
bool Repeats(const Bytes& got, const Bytes& frame, size_t least, size_t most) {
  if (frame.empty() || got.size() % frame.size() != 0) return false;
  const size_t n = got.size() / frame.size();
  for (size_t i = 0; i < n; ++i)
    if (!std::equal(frame.begin(), frame.end(), got.begin() + i * frame.size())) return false;
  return n >= least && n <= most;
}

// CAM UP while a repeat thread runs: the thread ends before the protocol goes;
// the toggles are cleared; the stop goes to the camera now chosen.
TEST(PtzWindowLogic, CameraChangeWhileRepeating) {
  Fixture f;
  testing::PtyPair com2;
  com2.MapAsCom(2, f.root.path());
  PtzCameras cams{};
  cams[1] = Camera(1, 5, 2);  // 50 ms repeat, on COM2
  cams[6] = Camera(6, 9, 1);  // no repeat, on COM1
  CPtzWindowLogic& w = f.Open(cams, true);
  ASSERT_EQ(w.currentCamera(), 2);
  w.OnLight();
  w.OnPower();  // protocol 1 has both
  const Bytes toggles = f.Expected(1, [](CPtzControl& c) {
    c.Light(1, 5);
    c.Power(1, 5);
  });
  EXPECT_EQ(com2.Read(toggles.size(), 50), toggles);

  w.Press(kCmdPanRight);
  ASSERT_TRUE(f.gate.WaitForSleeps(1));
  f.gate.WakeOne();
  ASSERT_TRUE(f.gate.WaitForSleeps(2));
  WhileSleeping(w, f.gate, kCmdPanRight, [&] { w.OnCamUp(); });
  EXPECT_EQ(w.currentCamera(), 7);
  EXPECT_FALSE(w.light());
  EXPECT_FALSE(w.power());
  EXPECT_EQ(f.gate.requested().size(), 2u);  // no repeat on the new camera
  w.Release(kCmdPanRight);

  // Both repeats reached the old camera before its port closed.
  const Bytes press = f.Expected(1, [](CPtzControl& c) { c.PanRight(1, 5, 0x20); });
  EXPECT_TRUE(Repeats(com2.Read(2 * press.size(), 50), press, 2, 2));
  const Bytes stop = f.Expected(6, [](CPtzControl& c) { c.PanRight(0, 9, 0x20); });
  EXPECT_EQ(f.Sent(stop.size()), stop);

  w.OnCamUp();  // wraps to the first
  EXPECT_EQ(w.currentCamera(), 2);
  w.OnCamDown();
  EXPECT_EQ(w.currentCamera(), 7);
}

// One camera: CAM UP and CAM DOWN keep it, clear the toggles and open its
// protocol again, which still answers.
TEST(PtzWindowLogic, SingleCameraChangeKeepsItAndClearsToggles) {
  Fixture f;
  PtzCameras cams{};
  cams[4] = Camera(19, 3);
  CPtzWindowLogic& w = f.Open(cams);
  const Bytes on = f.Expected(19, [](CPtzControl& c) { c.AutoPan(1, 3); });
  // Each frame is read before the camera change that reopens the port.
  w.OnAutoPan();
  EXPECT_EQ(f.Sent(on.size()), on);
  w.OnCamUp();
  EXPECT_EQ(w.currentCamera(), 5);
  EXPECT_FALSE(w.autoPan());
  w.OnAutoPan();  // the latch was cleared, so this is an "on" again
  EXPECT_EQ(f.Sent(on.size()), on);
  w.OnCamDown();
  EXPECT_EQ(w.currentCamera(), 5);
  w.Press(kCmdZoomOut);
  const Bytes zoom = f.Expected(19, [](CPtzControl& c) { c.ZoomOut(1, 3); });
  EXPECT_EQ(f.Sent(zoom.size()), zoom);
}

TEST(PtzWindowLogic, TogglesFollowTheirLatch) {
  Fixture f;
  PtzCameras cams{};
  cams[0] = Camera(16, 1);
  CPtzWindowLogic& w = f.Open(cams);
  w.OnAutoPan();
  w.OnAutoPan();
  w.OnLight();
  w.OnPower();
  w.OnPower();
  EXPECT_FALSE(w.autoPan());
  EXPECT_TRUE(w.light());
  EXPECT_FALSE(w.power());
  const Bytes want = f.Expected(16, [](CPtzControl& c) {
    c.AutoPan(1, 1);
    c.AutoPan(0, 1);
    c.Light(1, 1);
    c.Power(1, 1);
    c.Power(0, 1);
  });
  EXPECT_EQ(f.Sent(want.size()), want);
}

// Remote commands: ignored while hidden; camera 0, a camera not enabled and
// unknown codes do nothing more; another camera is chosen without clearing the
// toggles; a toggle code toggles whatever its press field.
TEST(PtzWindowLogic, RemoteCommands) {
  Fixture f;
  PtzCameras cams{};
  cams[0] = Camera(16, 1);
  cams[2] = Camera(6, 3);
  CPtzWindowLogic& w = f.Open(cams);
  w.OnLight();
  EXPECT_FALSE(f.Sent(1).empty());

  w.OnRemoteCommand(0x03070100);  // hidden: nothing
  EXPECT_EQ(w.currentCamera(), 1);
  EXPECT_TRUE(f.Quiet());

  w.SetShown(true);
  w.OnRemoteCommand(0x00070100);  // camera 0
  w.OnRemoteCommand(0x02070100);  // camera 2 is not enabled
  EXPECT_EQ(w.currentCamera(), 1);
  EXPECT_TRUE(f.Quiet());

  w.OnRemoteCommand(0x03070100);  // camera 3, Near pressed
  EXPECT_EQ(w.currentCamera(), 3);
  EXPECT_TRUE(w.light());         // kept on a remote change
  w.OnRemoteCommand(0x03070000);  // Near released
  w.OnRemoteCommand(0x03030000);  // Auto Pan toggles with press 0
  const Bytes near = f.Expected(6, [](CPtzControl& c) {
    c.FocusNear(1, 3);
    c.FocusNear(0, 3);
    c.AutoPan(1, 3);
  });
  EXPECT_EQ(f.Sent(near.size()), near);
  w.OnRemoteCommand(0x03120100);  // code 18: nothing
  w.OnRemoteCommand(0x01000100);  // code 0: only chooses camera 1
  EXPECT_EQ(w.currentCamera(), 1);
  w.OnRemoteCommand(0x010D0100);  // Power on camera 1
  EXPECT_TRUE(w.autoPan());
  EXPECT_TRUE(w.power());
  const Bytes power = f.Expected(16, [](CPtzControl& c) { c.Power(1, 1); });
  EXPECT_EQ(f.Sent(power.size()), power);
}

// A remote press whose release never reaches the window: hiding the window lets
// it go (repeat ended, stop sent), and a hidden window takes no more.
TEST(PtzWindowLogic, HidingLetsHeldButtonsGo) {
  Fixture f;
  PtzCameras cams{};
  cams[5] = Camera(45, 4);  // 500 ms repeat
  CPtzWindowLogic& w = f.Open(cams, true);
  w.SetShown(true);
  w.OnRemoteCommand(0x06100100);  // Down pressed
  ASSERT_TRUE(f.gate.WaitForSleeps(1));
  w.OnRemoteCommand(0x06100100);  // a second press starts no second thread
  EXPECT_FALSE(f.gate.WaitForSleeps(2, 100ms));
  WhileSleeping(w, f.gate, kCmdTiltDown, [&] { w.SetShown(false); });
  EXPECT_FALSE(w.isHeld(kCmdTiltDown));
  const Bytes want = f.Expected(45, [](CPtzControl& c) {
    c.TiltDown(1, 4, 0x30);
    c.TiltDown(0, 4, 0x30);
  });
  EXPECT_EQ(f.Sent(want.size()), want);
  w.OnRemoteCommand(0x06100000);
  EXPECT_TRUE(f.Quiet());
}

// Closing with a button held ends its repeat thread and sends its stop before
// the protocol goes.
TEST(PtzWindowLogic, CloseWhileRepeating) {
  Fixture f;
  PtzCameras cams{};
  cams[0] = Camera(1, 6);
  CPtzWindowLogic& w = f.Open(cams, true);
  w.Press(kCmdZoomIn);
  ASSERT_TRUE(f.gate.WaitForSleeps(1));
  WhileSleeping(w, f.gate, kCmdZoomIn, [&] { w.Close(); });
  EXPECT_FALSE(w.isHeld(kCmdZoomIn));
  EXPECT_EQ(w.control().protocol(), nullptr);
  // The press, then the stop written right before the port closed.
  const Bytes press = f.Expected(1, [](CPtzControl& c) { c.ZoomIn(1, 6); });
  const Bytes stop = f.Expected(1, [](CPtzControl& c) { c.ZoomIn(0, 6); });
  Bytes both = press;
  both.insert(both.end(), stop.begin(), stop.end());
  EXPECT_EQ(f.Sent(both.size()), both);
}

// No enabled camera: nothing is opened, every action does nothing.
TEST(PtzWindowLogic, NoEnabledCamera) {
  Fixture f;
  PtzCameras cams{};
  cams[2] = Camera(6, 3);
  cams[2].enable = 0;
  CPtzWindowLogic& w = f.Open(cams);
  EXPECT_EQ(w.currentCamera(), 0);
  EXPECT_EQ(w.GetCurrentModel(), -1);
  EXPECT_EQ(w.buttonGroups(), 0);
  EXPECT_EQ(w.control().protocol(), nullptr);
  w.SetShown(true);
  w.Press(kCmdPanLeft);
  w.Release(kCmdPanLeft);
  w.OnCamUp();
  w.OnCamDown();
  w.OnAutoPan();
  w.OnRemoteCommand(0x030E0100);
  EXPECT_FALSE(w.autoPan());
  EXPECT_EQ(w.currentCamera(), 0);
  EXPECT_TRUE(f.Quiet());
}

TEST(PtzWindowLogic, ManualRecordAndPanelSwitch) {
  Fixture f;
  PtzCameras cams{};
  cams[0] = Camera(6, 1);
  CPtzWindowLogic& w = f.Open(cams);
  w.OnBackgroundClick();
  EXPECT_EQ(f.host.panelCalls, 0);
  w.EnablePanelSwitch(1);
  w.OnBackgroundClick();
  EXPECT_EQ(f.host.panelCalls, 1);

  w.SetManualRecordState(1);
  w.OnManualRecord();
  w.OnManualRecord();
  EXPECT_EQ(f.host.manual, (std::vector<int>{0, 1}));
  EXPECT_EQ(w.manualRecord(), 1);
}

// A camera whose port cannot be opened: the warning, and the window goes on.
TEST(PtzWindowLogic, PortThatCannotBeOpened) {
  Fixture f;
  PtzCameras cams{};
  cams[0] = Camera(16, 1, 4);  // COM4 is not mapped
  CPtzWindowLogic& w = f.Open(cams);
  EXPECT_EQ(f.warnings, (std::vector<std::string>{"P/T Port Open Fail!! "}));
  w.Press(kCmdPanLeft);
  w.Release(kCmdPanLeft);
  EXPECT_TRUE(f.Quiet());
}

}  // namespace
}  // namespace dvr::console
