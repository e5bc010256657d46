// The PTZ page: PTZINFO.INI created, read and saved; the selected camera's
// controls; "test" on a port that opens, one that does not, and the direction
// buttons' repeats and stops as the serial line sees them.
#include "ptz_page.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drives/test_root.h"
#include "ptz/ptz_cameras.h"
#include "ptz/ptz_protocols.h"
#include "ptz/tests/gate_clock.h"
#include "serial/tests/pty_pair.h"

namespace dvr::setup {
namespace {

using namespace std::chrono_literals;
using ptz::test_support::GateClock;
namespace fs = std::filesystem;

// Runs `act`, which ends the repeat of `direction` and joins its thread, and
// lets the thread's sleep on the gate clock end once it has been told to stop.
void WhileSleeping(GateClock& clock, PtzPage& page, int direction, const std::function<void()>& act) {
  std::thread t(act);
  for (int i = 0; i < 5000 && page.repeating(direction); ++i) std::this_thread::sleep_for(1ms);
  clock.WakeOne();
  t.join();
}

struct PtzHost : PtzPageHost {
  std::vector<std::string> messages;
  std::vector<int> cameras;
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void CameraChanged(int camera) override { cameras.push_back(camera); }
  bool RefreshCameraSignal(int) override { return true; }
};

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

class PtzPageTest : public ::testing::Test {
 protected:
  fs::path File() const { return ptz::PtzInfoPath(); }
  void Write(const std::string& text) { std::ofstream(File(), std::ios::trunc) << text; }
  // A file with camera 1 on protocol `model` at COM `port`.
  void WriteCamera1(int model, int port, int baud) {
    Write("[ENABLE]\r\nFILEEXISTFLAG=1\r\n[NO.01]\r\nENABLE=1\r\nMODEL=" + std::to_string(model) +
          "\r\nBAUDRATE=" + std::to_string(baud) + "\r\nCOMPORTNUM=" + std::to_string(port) +
          "\r\nCAMERAADDRESS=1\r\nPANSPEED=0\r\nTILTSPEED=0\r\n");
  }
  testing::ScopedMachineRoot root_;
  PtzHost host_;
  GateClock clock_;
};

TEST_F(PtzPageTest, FirstStartWritesTheZeroFileThatOutsideReadersRead) {
  PtzPage page(host_, File(), clock_);
  page.Init();
  for (int c = 0; c < 16; ++c) EXPECT_EQ(page.record(c).enable, 0);
  EXPECT_FALSE(page.Shown().checked);
  EXPECT_FALSE(page.Shown().settingsEnabled);
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser()\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "keys=[v for s in c.sections() if s.startswith('NO.') for v in c[s].values()]\n"
      "print(c['ENABLE']['FILEEXISTFLAG'], len(keys), set(keys), len(c.sections()))\n";
  EXPECT_EQ(Shell("python3 -c \"" + script + "\" " + File().string()), "1 112 {'0'} 17\n");
}

TEST_F(PtzPageTest, BadRecordsShowTheCameraOffAndTestDoesNothing) {
  for (const char* bad : {"MODEL=1000\r\n", ""}) {  // out of range; ENABLE missing below
    Write(std::string("[ENABLE]\r\nFILEEXISTFLAG=1\r\n[NO.01]\r\n") + (*bad ? "ENABLE=1\r\n" : "") +
          (*bad ? bad : "MODEL=6\r\n") + "BAUDRATE=2400\r\nCOMPORTNUM=1\r\nCAMERAADDRESS=1\r\nPANSPEED=0\r\nTILTSPEED=0\r\n");
    PtzPage page(host_, File(), clock_);
    page.Init();
    EXPECT_FALSE(page.Shown().checked);
    page.OnTest();
    EXPECT_FALSE(page.testing());
    EXPECT_TRUE(host_.messages.empty());
  }
}

TEST_F(PtzPageTest, ControlsOfTheSelectedCamera) {
  PtzPage page(host_, File(), clock_);
  page.Init();
  // Checking an unchecked camera: the first name in the sorted list, its
  // first speed, COM 1, address 1.
  page.OnEnableCheck(true);
  const PtzCameraInfo& r = page.record(0);
  EXPECT_EQ(SortedPtzModels().front().first, "ACS PTZ Protocal");
  EXPECT_EQ(r.model, 43);
  EXPECT_EQ(r.baudRate, 9600);
  EXPECT_EQ(r.comPort, 1);
  EXPECT_EQ(r.address, 1);
  PtzShown s = page.Shown();
  EXPECT_TRUE(s.checked);
  EXPECT_EQ(s.modelPosition, 0);
  EXPECT_EQ(s.bauds, std::vector<int>{9600});
  EXPECT_EQ(s.baudSelection, 0);
  EXPECT_FALSE(s.slidersEnabled);  // no speed control: both at 0
  EXPECT_EQ(s.pan, 0);

  // A model with four speeds and a speed range.
  int canon = -1;
  for (size_t i = 0; i < SortedPtzModels().size(); ++i)
    if (SortedPtzModels()[i].second == 47) canon = int(i);
  page.OnModelChange(canon);
  page.OnBaudChange(3);
  page.OnComPortChange(15);
  page.OnAddressChange(4);
  page.OnSliders(300, 200);
  s = page.Shown();
  EXPECT_EQ(s.bauds, (std::vector<int>{4800, 9600, 14400, 19200}));
  EXPECT_EQ(s.baudSelection, 3);
  EXPECT_EQ(s.comSelection, 15);
  EXPECT_EQ(s.addressSelection, 4);
  EXPECT_TRUE(s.slidersEnabled);
  EXPECT_EQ(s.panMin, 8);
  EXPECT_EQ(s.tiltMax, 622);
  EXPECT_EQ(s.pan, 300);
  EXPECT_EQ(s.tilt, 200);

  // Unchecking clears every field; checking again starts over.
  page.OnEnableCheck(false);
  EXPECT_EQ(page.record(0).model, 0);
  EXPECT_EQ(page.record(0).comPort, 0);
  page.OnEnableCheck(true);
  EXPECT_EQ(page.record(0).model, 43);

  page.SelectCamera(3);
  EXPECT_EQ(page.camera(), 3);
  EXPECT_EQ(host_.cameras, std::vector<int>{3});
  EXPECT_FALSE(page.Shown().checked);
}

TEST_F(PtzPageTest, SaveKeepsTheRecordsEvenWhenTheFileWasRemoved) {
  {
    PtzPage page(host_, File(), clock_);
    page.Init();
    page.SelectCamera(2);
    page.OnEnableCheck(true);
    page.OnComPortChange(4);
    fs::remove(File());
    page.OnSave();
  }
  PtzPage again(host_, File(), clock_);
  again.Init();  // a restart
  EXPECT_EQ(again.record(2).enable, 1);
  EXPECT_EQ(again.record(2).model, 43);
  EXPECT_EQ(again.record(2).comPort, 5);
  EXPECT_TRUE(host_.messages.empty());
}

TEST_F(PtzPageTest, APortThatDoesNotOpenIsReportedOnce) {
  // COM 1 names a device that does not exist. Protocol 3 reports it through
  // the library's warning, protocol 6 (a quiet port kind) through the page.
  std::ofstream(root_.path() / "ports.ini") << "[Ports]\nCOM1=" << (root_.path() / "no-such-tty").string() << "\n";
  for (int model : {3, 6}) {
    WriteCamera1(model, 1, 9600);
    std::vector<std::string> library;
    ptz::PtzContext context;
    context.warn = [&](const std::string& text, const std::string&) { library.push_back(text); };
    host_.messages.clear();
    PtzPage page(host_, File(), clock_, context);
    page.Init();
    page.OnTest();
    EXPECT_TRUE(page.testing()) << model;
    const std::vector<std::string> once{ptz::kPortOpenFail};
    EXPECT_EQ(model == 3 ? library : host_.messages, once) << model;
    EXPECT_TRUE((model == 3 ? host_.messages : library).empty()) << model;
    page.SelectCamera(1);  // camera buttons are locked while testing
    EXPECT_EQ(page.camera(), 0);
    page.OnTest();
    EXPECT_FALSE(page.testing());
  }
}

TEST_F(PtzPageTest, RepeatPeriodsOfEveryProtocol) {
  std::ofstream(root_.path() / "ports.ini") << "[Ports]\nCOM1=" << (root_.path() / "no-such-tty").string() << "\n";
  const std::pair<int, int> cases[] = {{1, 50},  {2, 50},  {31, 50}, {40, 50}, {41, 50},  {3, 500}, {7, 500},
                                       {44, 500}, {45, 500}, {5, 200}, {28, 150}, {39, 125}, {0, 0}};
  for (auto [model, period] : cases) {
    WriteCamera1(model, 1, 9600);
    GateClock clock;
    ptz::PtzContext quiet;
    quiet.warn = [](const std::string&, const std::string&) {};
    PtzPage page(host_, File(), clock, quiet);
    page.Init();
    page.OnTest();
    page.Press(kPtzUp);
    if (period == 0) {
      EXPECT_TRUE(clock.requested().empty()) << model;
      page.Release(kPtzUp);
    } else {
      ASSERT_TRUE(clock.WaitForSleeps(1)) << model;
      EXPECT_EQ(clock.requested().front(), period) << model;
      WhileSleeping(clock, page, kPtzUp, [&] { page.Release(kPtzUp); });
    }
    EXPECT_FALSE(page.held(kPtzUp));
  }
}

TEST_F(PtzPageTest, DirectionButtonsOnARealSerialLine) {
  testing::PtyPair pty;
  pty.MapAsCom(2, root_.path());
  // PELCO D: one start at the press, one stop at the release, at 2400 baud.
  WriteCamera1(6, 2, 2400);
  {
    PtzPage page(host_, File(), clock_);
    page.Init();
    page.OnTest();
    ASSERT_TRUE(host_.messages.empty());
    EXPECT_EQ(pty.Line().baud, 2400u);
    page.Press(kPtzUp);
    EXPECT_EQ(pty.Read(7), (std::vector<uint8_t>{0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29}));
    page.Release(kPtzUp);
    EXPECT_EQ(pty.Read(7), (std::vector<uint8_t>{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}));
    page.OnTest();
  }
  // PANASONIC repeats every 500 ms while held; hiding the page ends the
  // hold with the stop and nothing follows it.
  WriteCamera1(3, 2, 19200);
  PtzPage page(host_, File(), clock_);
  page.Init();
  page.OnTest();
  const auto start = Bytes("\x02" "AD01;GC7:202132A" "\x03");
  const auto stop = Bytes("\x02" "AD01;GC7:2021324" "\x03");
  page.Press(kPtzUp);
  for (size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(clock_.WaitForSleeps(n));
    if (n > 1) {
      EXPECT_EQ(pty.Read(start.size()), start);
    }
    if (n < 3) clock_.WakeOne();
  }
  WhileSleeping(clock_, page, kPtzUp, [&] { page.ReleaseAll(); });
  std::vector<uint8_t> tail = start;
  tail.insert(tail.end(), stop.begin(), stop.end());
  EXPECT_EQ(pty.Read(tail.size(), 300), tail);
  EXPECT_EQ(clock_.requested(), (std::vector<int64_t>{500, 500, 500}));
  EXPECT_FALSE(page.held(kPtzUp));

  // Ending the test while "up" is held, and the page going while it is held:
  // the stop goes out before the protocol is released, and nothing after it.
  page.Press(kPtzUp);
  ASSERT_TRUE(clock_.WaitForSleeps(4));
  WhileSleeping(clock_, page, kPtzUp, [&] { page.OnTest(); });
  EXPECT_FALSE(page.testing());
  EXPECT_EQ(pty.Read(tail.size(), 300), tail);
  auto gone = std::make_unique<PtzPage>(host_, File(), clock_);
  gone->Init();
  gone->OnTest();
  gone->Press(kPtzDown);
  ASSERT_TRUE(clock_.WaitForSleeps(5));
  const auto downStart = Bytes("\x02" "AD01;GC7:202132E" "\x03");
  std::vector<uint8_t> last = downStart;
  last.insert(last.end(), stop.begin(), stop.end());
  WhileSleeping(clock_, *gone, kPtzDown, [&] { gone.reset(); });
  EXPECT_EQ(pty.Read(last.size(), 300), last);
}

}  // namespace
}  // namespace dvr::setup
