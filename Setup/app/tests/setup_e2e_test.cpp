// The real configuration program on an X server (under scripts/xvfb_run.sh at 1024 x 768
// x 24), used as a person uses it: xdotool clicks at the places the layout
// table gives and types into the login; screenshots (import -window root) go
// to the build folder. After the recorder's hand-over the first page opens at
// once, the colour page shows camera 3 live and OK saves its edits and starts
// the recorder (a stand-in); without the hand-over the login refuses wrong
// text and Cancel starts the recorder without saving, once the recorder can start. On the motion page zones of
// both classes drawn over camera 3's motion light the running figure with the
// class-1 sound, and the recorder started afterwards on the saved settings
// raises motion events on camera 3 alone. The audio page shows camera 3's
// tone live with the level lamp lit; the PTZ page writes PTZINFO.INI at the
// first start, saves a head that is then driven over a pseudo-terminal, and
// stops the move when the page is left while "up" is held. After the colour
// page the schedule page shows its whole painted week beside the live
// picture, on the simulated board and on the USB capture box.
#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <array>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>

#include "base/clock.h"
#include "demo_machine.h"
#include "drives/test_root.h"
#include "picture.h"
#include "ptz/ptz_cameras.h"
#include "serial/tests/pty_pair.h"
#include "settings/setup_handover.h"
#include "setup_suite.h"
#include "store/box_list.h"
#include "store/records.h"
#include "store/store_paths.h"
#include "testing/tool_output.h"
#include "ui/skin_button.h"
#include "wave/wave_player.h"

namespace dvr::setup {
namespace {

using namespace testing;

// Where things lie on a 1024 x 768 screen: the window at (0, 0), the login at
// (372, 280), the pages at (62, 64).
constexpr int kLoginX = 372, kLoginY = 280, kPageX = 62, kPageY = 64;

void Shell(const std::string& command) {
  int status = 0;
  dvr::testing::ToolOutput(command, &status);
  EXPECT_EQ(status, 0) << command;
}
void ClickAt(int x, int y) {
  Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1 sleep 0.3");
}
// The centre of layout record `record` placed in a window at (x, y).
QPoint RecordCentre(int record, int x = 0, int y = 0) {
  ui::SkinLayoutRecord r{};
  ui::CSkinLayout::GetButtonLayout(ui::SkinTable::Setup, record, &r);
  return QPoint(x + r.x + 14, y + r.y + 14);
}
int Shown(const std::string& title) {
  return std::atoi(
      dvr::testing::ToolOutput("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | wc -l").c_str());
}

// A demo machine of four cameras, without the network server and sound.
void PrepareFourCameraDemo() {
  tools::DemoOptions demo;
  demo.cameras = 4;
  demo.server = false;
  demo.audioCameras = {};
  ASSERT_TRUE(tools::PrepareDemoMachine(demo).ok());
}

// The number of the simulated camera whose picture fills `rect` of `shot`
// (its number drawn at the top), or 0.
int ShowsCamera(const QImage& shot, const QRect& rect) {
  const QImage part = shot.copy(rect);
  std::vector<uint8_t> uyvy(static_cast<size_t>(part.width()) * part.height() * 2, 128);
  for (int y = 0; y < part.height(); ++y)
    for (int x = 0; x < part.width(); ++x) {
      const QRgb p = part.pixel(x, y);
      uyvy[(static_cast<size_t>(y) * part.width() + x) * 2 + 1] =
          static_cast<uint8_t>((66 * qRed(p) + 129 * qGreen(p) + 25 * qBlue(p) + 128) / 256 + 16);
    }
  const auto stamp = sim::ReadFrameStamp(uyvy.data(), part.width(), part.height());
  return stamp ? stamp->camera : 0;
}

// The week of camera 1 that the schedule tests paint in every mode: day d,
// hour h in mode (d * 24 + h) % 7.
void WriteScheduleWeek() {
  auto r = std::make_unique<SetupRecords>();
  const SettingsLocation where = CurrentSettingsLocation("");
  ASSERT_TRUE(LoadSetupInfo(*r, where).complete);
  for (int k = 0; k < 168; ++k) r->camera[0].schedule[k] = static_cast<uint8_t>(k % 7);
  r->autoExcute = 1;
  ASSERT_TRUE(SaveSetupInfo(*r, where).ok());
}

// The grid colours of the seven recording modes (0x00BBGGRR).
constexpr uint32_t kModeColours[7] = {0xFAFAFA, 0xD2EEAA, 0xB3F7F7, 0xB5B5FF, 0xFFBCA4, 0xEABFFD, 0xFFA4C8};

// The week grid cells of `shot` (cell (row, col) centred at `cell`) that do
// not show the colour of camera 1's painted mode, as "day hour".
std::vector<std::string> WrongCells(const QImage& shot, const std::function<QPoint(int, int)>& cell) {
  std::vector<std::string> wrong;
  for (int row = 1; row <= 7; ++row)
    for (int col = 1; col <= 24; ++col) {
      const uint32_t ref = kModeColours[((row - 1) * 24 + col - 1) % 7];
      const QColor want(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
      if (shot.pixelColor(cell(row, col)) != want) wrong.push_back(std::to_string(row - 1) + " " + std::to_string(col - 1));
    }
  return wrong;
}

class SetupOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run under scripts/xvfb_run.sh (the CTest entry does)";
    ASSERT_TRUE(fs::exists(BinaryDir() / "suite" / "Setup" / "Setup"));
    for (const char* tool : {"xdotool", "import", "python3"}) ASSERT_TRUE(dvr::testing::HaveTool(tool)) << tool;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    Shell("xdotool mousemove 1000 760");
  }
  QImage Take(const std::string& step) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const fs::path path = BinaryDir() / ("e2e_setup_" + name + "_" + step + ".png");
    Shell("import -window root '" + path.string() + "'");
    return QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_RGB32);
  }
  // Whether the login's picture is on the screen (its caption strip).
  bool LoginShown(const QImage& shot) const {
    const QImage skin = QImage(QString::fromStdString((BinaryDir() / "suite" / "Setup" / "ENG_CPASS_WIN.BMP").string()))
                            .convertToFormat(QImage::Format_RGB32);
    if (skin.isNull() || shot.isNull()) return false;
    for (int y = 2; y < 24; ++y)
      for (int x = 4; x < 120; ++x)
        if ((skin.pixel(x, y) & 0xFFFFFF) != (shot.pixel(kLoginX + x, kLoginY + y) & 0xFFFFFF)) return false;
    return true;
  }
  std::string Camera3Colours() const {
    const std::string script = (root.path() / "reader.py").string();
    std::ofstream(script) << "import configparser,sys\n"
                             "c=configparser.RawConfigParser(strict=False); c.optionxform=str\n"
                             "c.read(sys.argv[1])\n"
                             "h=c['SetupInfo']['CameraInfo']; b=bytes.fromhex(h[:-2])\n"
                             "assert len(b)==16*678 and sum(b)%256==int(h[-2:],16)\n"
                             "r=b[2*678:3*678]; s=lambda v: v-256 if v>127 else v\n"
                             "print(s(r[571]),r[572],r[573],s(r[574]),r[656],r[657])\n";
    return dvr::testing::ToolOutput("python3 '" + script + "' '" +
                                    CurrentSettingsLocation("").SettingsFile().string() + "'");
  }

  dvr::testing::ScopedMachineRoot root;
  fs::path recorderLog = root.path() / "recorder.txt";
  SetupSuite suite{recorderLog};
};

TEST_F(SetupOnScreen, AfterTheHandOverTheColourPageEditsCameraThreeLiveAndOkSavesAndStartsTheRecorder) {
  WriteSettings(1);
  const pid_t pid = suite.StartHandedOver(root.path() / "setup.log");
  ASSERT_TRUE(WaitFor([] { return Shown("SETUP") == 1; }, 60000)) << ReadText(root.path() / "setup.log");
  EXPECT_FALSE(LoginShown(Take("opened")));

  const QPoint colour = RecordCentre(6);
  ClickAt(colour.x(), colour.y());
  const QPoint camera3 = RecordCentre(178, kPageX, kPageY);
  ClickAt(camera3.x(), camera3.y());
  // The placeholder shows camera 3's picture, its number drawn at the top.
  const QRect preview(kPageX + 182, kPageY + 332, 352, 240);  // NTSC
  EXPECT_TRUE(WaitFor([&] { return ShowsCamera(Take("colour"), preview) == 3; }, 30000))
      << "camera 3's picture is not in the placeholder";
  // Brightness to its top and hue to its bottom, from the keyboard.
  ClickAt(kPageX + 220 + 590, kPageY + 54 + 10);
  Shell("xdotool key End");
  ClickAt(kPageX + 220 + 10, kPageY + 144 + 10);
  Shell("xdotool key Home");
  Take("edited");
  ClickAt(944, 726);  // OK
  const auto code = suite.WaitExit(pid);
  ASSERT_TRUE(code) << "OK did not end Setup";
  EXPECT_EQ(*code, 0);
  ASSERT_TRUE(WaitFor([&] { return !ReadText(recorderLog).empty(); }, 10000)) << "the recorder was not started";
  EXPECT_EQ(ReadText(recorderLog), suite.recorder().string() + "|0\n");  // its path, no arguments
  EXPECT_EQ(Camera3Colours(), "127 96 0 -128 127 90\n");
}

// The centre of the schedule page's grid cell (row 1-7, column 1-24): the
// grid lies at (76, 70) of the page, a 27-pixel header, then cells of 30.
QPoint ScheduleCell(int row, int col) {
  return QPoint(kPageX + 76 + 27 + (col - 1) * 30 + 15, kPageY + 70 + 27 + (row - 1) * 30 + 15);
}

// Whether the page's running figure (72 x 72 at (64, 394)) is the red one.
bool FigureRed(const QImage& shot) {
  const QRect figure(kPageX + 64, kPageY + 394, 72, 72);
  int red = 0;
  for (int y = figure.top(); y <= figure.bottom(); ++y)
    for (int x = figure.left(); x <= figure.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      red += qRed(p) > 150 && qRed(p) > qGreen(p) + 80 && qRed(p) > qBlue(p) + 80;
    }
  return red > 50;
}

// Whether the editor (352 x 240 at (182, 332) of the page) shows zone lines
// (blue), and motion marks (the mark's green dots).
std::pair<bool, bool> ZoneLinesAndMarks(const QImage& shot) {
  const QRect editor(kPageX + 182, kPageY + 332, 352, 240);
  int lines = 0, marks = 0;
  for (int y = editor.top(); y <= editor.bottom(); ++y)
    for (int x = editor.left(); x <= editor.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      lines += qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60;
      marks += qGreen(p) > qRed(p) + 60 && qGreen(p) > qBlue(p) + 30;
    }
  return {lines > 400, marks > 20};
}

// Whether any daily event log of the machine holds `text`.
bool EventLogHolds(const std::string& text) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(DrivePath('C') / "VelMarDvrLog", ec))
    if (ReadText(e.path()).find(text) != std::string::npos) return true;
  return false;
}

// Frames per camera whose index entries the running recorder has written so
// far (a box's head counts them only when the box is closed).
std::array<uint64_t, 16> FramesWrittenSoFar() {
  std::array<uint64_t, 16> frames{};
  DirectoryStorePaths paths(MachineRoot());
  std::vector<BoxListEntry> boxes;
  if (!ReadBoxList(paths, &boxes).ok()) return frames;
  // The list is padded with zeros after its last box.
  for (size_t b = 0; b < boxes.size() && boxes[b] != 0; ++b) {
    std::ifstream index(paths.Map(NamesOfBox(boxes[b]).index), std::ios::binary);
    index.seekg(kBoxHeaderSize);
    IdxEntry e{};
    while (index.read(reinterpret_cast<char*>(&e), sizeof e) && e.recordLength != 0)
      if (e.camera < 16) ++frames[e.camera];
  }
  return frames;
}

TEST_F(SetupOnScreen, ZonesOverCameraThreesMotionLightTheFigureAndTheRecorderRaisesMotionThereAlone) {
  for (const char* tool : {"sox", "soxi"}) ASSERT_TRUE(dvr::testing::HaveTool(tool)) << tool;
  // A demo machine of four cameras recording on motion around the clock;
  // motion on camera 3 only, in pixels 352-551 x 240-399 of 704 x 480,
  // on and off every half second.
  ASSERT_NO_FATAL_FAILURE(PrepareFourCameraDemo());
  const fs::path type1 = root.path() / "type1.wav", sink = root.path() / "heard.wav",
                 scenario = root.path() / "motion.txt";
  int status = -1;
  dvr::testing::ToolOutput("sox -n -r 8000 -b 16 -c 1 '" + type1.string() + "' synth 0.25 sine 880", &status);
  ASSERT_EQ(status, 0);
  {
    auto r = std::make_unique<SetupRecords>();
    const SettingsLocation where = CurrentSettingsLocation("");
    ASSERT_TRUE(LoadSetupInfo(*r, where).complete);
    for (int k = 0; k < 4; ++k) std::memset(r->camera[k].schedule, 3, sizeof r->camera[k].schedule);
    r->camera[2].daySensitivity = 10;
    std::snprintf(r->mdset.soundFile1, sizeof r->mdset.soundFile1, "%s", type1.c_str());
    r->mdset.playKind1 = 1;
    r->autoExcute = 1;
    ASSERT_TRUE(SaveSetupInfo(*r, where).ok());
  }
  {
    // On for half a second, off for half a second: the recorder samples at
    // its capture rate, an even number of the camera's frames apart, where
    // a steady checkerboard that flips every frame would look still.
    std::ofstream out(scenario);
    for (int t = 0; t < 240000; t += 500)
      out << "at " << t << " camera 3 motion " << (t % 1000 ? "off" : "352 240 200 160") << "\n";
  }
  ::setenv("DVR_SCENARIO", scenario.c_str(), 1);
  ::setenv("DVR_SOUND", ("wave:," + sink.string()).c_str(), 1);
  const pid_t pid = suite.StartHandedOver(root.path() / "setup.log");
  ::unsetenv("DVR_SOUND");
  ASSERT_TRUE(WaitFor([] { return Shown("SETUP") == 1; }, 60000)) << ReadText(root.path() / "setup.log");

  const QPoint motion = RecordCentre(4), camera3 = RecordCentre(126, kPageX, kPageY),
               insert = RecordCentre(120, kPageX, kPageY), preview = RecordCentre(119, kPageX, kPageY);
  ClickAt(motion.x(), motion.y());
  ClickAt(camera3.x(), camera3.y());
  ClickAt(insert.x(), insert.y());
  // A class-1 rectangle dragged over the motion, (150, 90)-(320, 220) of the
  // 352 x 240 editor.
  const int ax = kPageX + 182, ay = kPageY + 332;
  auto at = [&](int x, int y) { return std::to_string(ax + x) + " " + std::to_string(ay + y); };
  Shell("xdotool mousemove " + at(150, 90) + " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + at(230, 150) +
        " sleep 0.2 mousemove " + at(320, 220) + " sleep 0.2 mouseup 1 sleep 0.3");
  // A class-2 polygon left of the motion, below the picture's changing
  // stamp: the shape list's second item, then Type2, four corners and a
  // click near the first one.
  ClickAt(kPageX + 630 + 45, kPageY + 435 + 10);
  Shell("xdotool key Down sleep 0.2 key Return sleep 0.3");
  ClickAt(kPageX + 738 + 6, kPageY + 451 + 6);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 80}, {120, 75}, {130, 170}, {25, 165}, {22, 82}})
    ClickAt(ax + x, ay + y);
  ClickAt(preview.x(), preview.y());
  // The figure turns red, and the picture shows the zones over it. The
  // changed cells inside them are marked in the frame of every other check
  // only, so a screenshot catches the marks now and then: a while is given
  // for one, to look at.
  EXPECT_TRUE(WaitFor([&] { return FigureRed(Take("preview")); }, 60000)) << "the figure never turned red";
  WaitFor([&] { return ZoneLinesAndMarks(Take("marks")).second; }, 20000);
  EXPECT_TRUE(ZoneLinesAndMarks(Take("zones")).first) << "the zones are not shown";
  // What was heard is the class-1 file (only the rectangle sees motion).
  EXPECT_TRUE(WaitFor(
      [&] {
        sound::PcmFormat played{}, made{};
        std::vector<uint8_t> heard, wanted;
        return ReadWaveSamples(sink.string(), &played, &heard).ok() && ReadWaveSamples(type1.string(), &made, &wanted).ok() &&
               heard.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), heard.begin());
      },
      20000))
      << "the class-1 sound was not played";
  ClickAt(preview.x(), preview.y());
  EXPECT_TRUE(WaitFor([&] { return !FigureRed(Take("stopped")); }, 10000));
  ClickAt(944, 726);  // OK
  const auto code = suite.WaitExit(pid);
  ASSERT_TRUE(code) << "OK did not end Setup";
  EXPECT_EQ(*code, 0);

  // Another program's reader: the rectangle in camera 3's record, the polygon
  // in its zone record of the 37648-byte motion file.
  const std::string reader = (root.path() / "motion_reader.py").string();
  std::ofstream(reader) << "import configparser,sys\n"
                           "c=configparser.RawConfigParser(strict=False); c.optionxform=str\n"
                           "c.read(sys.argv[1])\n"
                           "b=bytes.fromhex(c['SetupInfo']['CameraInfo'][:-2]); r=b[2*678:3*678]\n"
                           "m=open(sys.argv[2],'rb').read(); z=528+2*2320; i=lambda o: int.from_bytes(m[o:o+4],'little')\n"
                           "print(len(m), r[575], r[578], r[594], r[610], r[626], r[660], i(z+140), i(z+144), i(z+148))\n";
  EXPECT_EQ(dvr::testing::ToolOutput("python3 '" + reader + "' '" + CurrentSettingsLocation("").SettingsFile().string() +
                                     "' '" + CurrentSettingsLocation("").MDSetFile().string() + "'"),
            "37648 1 37 22 80 55 1 1 2 5\n");

  // The recorder on these settings and the same motion: motion events on
  // camera 3 and on no other camera.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("DVR_SOUND", "null", 1);
  const pid_t recorder = suite.Start(root.path() / "main.log", BinaryDir() / "suite" / "Main" / "Main");
  ::unsetenv("DVR_SOUND");
  ::unsetenv("DVR_SCENARIO");
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  EXPECT_TRUE(WaitFor([] { return EventLogHolds("Motion event - camera 3"); }, 90000)) << ReadText(root.path() / "main.log");
  ::kill(recorder, SIGTERM);
  const auto ended = suite.WaitExit(recorder, 30000);
  ASSERT_TRUE(ended) << "the recorder did not end on SIGTERM";
  EXPECT_EQ(*ended, 0) << ReadText(root.path() / "main.log");
  tools::StoreSummary store;
  ASSERT_TRUE(tools::SummariseStore(&store).ok());
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ((store.events[k] & 0x04) != 0, k == 2) << "camera " << k + 1 << "\n" << ReadText(root.path() / "main.log");
  int lines = 0;
  for (const std::string& l : store.logLines) {
    if (l.find("Motion event") == std::string::npos) continue;
    ++lines;
    EXPECT_NE(l.find("Motion event - camera 3"), std::string::npos) << l;
  }
  EXPECT_GT(lines, 0);
}

TEST_F(SetupOnScreen, WithoutTheHandOverTheLoginRefusesWrongTextAndCancelStartsTheRecorderWithoutSaving) {
  WriteSettings(1);
  const SettingsLocation where = CurrentSettingsLocation("");
  const std::string written = ReadText(where.SettingsFile());
  const pid_t pid = suite.Start(root.path() / "setup.log");
  ASSERT_TRUE(WaitFor([] { return Shown("SETUP") == 1; }, 60000)) << ReadText(root.path() / "setup.log");
  EXPECT_TRUE(WaitFor([&] { return LoginShown(Take("login")); }, 10000));
  ClickAt(kLoginX + 136 + 30, kLoginY + 78 + 9);
  Shell("xdotool type --delay 30 kwaxo");
  ClickAt(kLoginX + 136 + 30, kLoginY + 106 + 9);
  Shell("xdotool type --delay 30 wrong");
  const QPoint ok = RecordCentre(10, kLoginX, kLoginY), cancel = RecordCentre(11, kLoginX, kLoginY);
  ClickAt(ok.x(), ok.y());
  EXPECT_TRUE(WaitFor([] { return Shown("SETUP") == 2; }, 10000)) << "no message box";  // the window and the box
  Take("refused");
  Shell("xdotool key Return");
  EXPECT_TRUE(WaitFor([] { return Shown("SETUP") == 1; }, 10000));
  EXPECT_FALSE(suite.WaitExit(pid, 0));
  EXPECT_TRUE(LoginShown(Take("still_login")));
  // No box list yet: the recorder would stop at once and come back here, so
  // Cancel says why and the login stays.
  ClickAt(cancel.x(), cancel.y());
  EXPECT_TRUE(WaitFor([] { return Shown("SETUP") == 2; }, 10000)) << "no message box";
  Take("cannot_start");
  Shell("xdotool key Return");
  EXPECT_TRUE(WaitFor([] { return Shown("SETUP") == 1; }, 10000));
  EXPECT_FALSE(suite.WaitExit(pid, 0));
  EXPECT_TRUE(ReadText(recorderLog).empty());
  // With the box list there Cancel ends Setup and starts the recorder.
  std::ofstream(where.driveRoot / "Imagebox.inx", std::ios::binary);
  ClickAt(cancel.x(), cancel.y());
  const auto code = suite.WaitExit(pid);
  ASSERT_TRUE(code) << "Cancel did not end Setup";
  EXPECT_EQ(*code, 0);
  ASSERT_TRUE(WaitFor([&] { return !ReadText(recorderLog).empty(); }, 10000)) << "the recorder was not started";
  EXPECT_EQ(ReadText(where.SettingsFile()), written) << "Cancel wrote the settings";
}

// No board: "BOARD NOT FOUND" waits for OK while the window is made. The
// session's end (SIGTERM) closes it and ends Setup, settings saved and the
// recorder not started.
TEST_F(SetupOnScreen, TheSessionsEndEndsABoxThatWaitsAtStart) {
  WriteSettings(1);
  ::setenv("DVR_SIM_PCI_BOARDS", "NONE", 1);
  const pid_t pid = suite.Start(root.path() / "setup.log");
  ::unsetenv("DVR_SIM_PCI_BOARDS");
  const bool shown = WaitFor([] { return Shown("SETUP") == 1; }, 60000);
  Take("board_not_found");
  ::kill(pid, SIGTERM);
  const auto code = suite.WaitExit(pid, 20000);
  ASSERT_TRUE(shown) << ReadText(root.path() / "setup.log");
  EXPECT_NE(ReadText(root.path() / "setup.log").find("BOARD NOT FOUND"), std::string::npos);
  ASSERT_TRUE(code) << "the box held Setup past SIGTERM";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(ReadText(recorderLog).empty()) << "the recorder was started";
}

// Whether the audio page's level lamp (72 x 72 at (94, 396)) shows red.
bool LampRed(const QImage& shot) {
  const QRect lamp(kPageX + 94, kPageY + 396, 72, 72);
  int red = 0;
  for (int y = lamp.top(); y <= lamp.bottom(); ++y)
    for (int x = lamp.left(); x <= lamp.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      red += qRed(p) > 150 && qRed(p) > qGreen(p) + 80 && qRed(p) > qBlue(p) + 80;
    }
  return red > 50;
}

// Dark pixels of the waveform (512 x 256 at (274, 302)) away from its middle
// rows: the drawn sound.
int WaveInk(const QImage& shot) {
  int ink = 0;
  for (int y = 0; y < 256; ++y) {
    if (std::abs(y - 128) < 12) continue;
    for (int x = 0; x < 512; ++x) ink += qGray(shot.pixel(kPageX + 274 + x, kPageY + 302 + y)) < 80;
  }
  return ink;
}

std::string PtzFile(const fs::path& script) {
  std::ofstream(script) << "import configparser,sys\n"
                           "c=configparser.ConfigParser(); c.optionxform=str\n"
                           "c.read(sys.argv[1])\n"
                           "k=[v for s in c.sections() if s.startswith('NO.') for v in c[s].values()]\n"
                           "o=[v for s in c.sections() if s.startswith('NO.') and s!='NO.02' for v in c[s].values()]\n"
                           "n=c['NO.02']\n"
                           "print(c['ENABLE']['FILEEXISTFLAG'], len(k), o.count('0'), n['ENABLE'], n['MODEL'], "
                           "n['BAUDRATE'], n['COMPORTNUM'], n['CAMERAADDRESS'])\n";
  return dvr::testing::ToolOutput("python3 '" + script.string() + "' '" + ptz::PtzInfoPath().string() + "'");
}

TEST_F(SetupOnScreen, TheAudioPageShowsTheToneAndThePtzPageSavesAndDrivesAHeadOverASerialLine) {
  ASSERT_NO_FATAL_FAILURE(PrepareFourCameraDemo());
  {
    auto r = std::make_unique<SetupRecords>();
    const SettingsLocation where = CurrentSettingsLocation("");
    ASSERT_TRUE(LoadSetupInfo(*r, where).complete);
    for (int k : {1, 2}) {
      r->camera[k].audioOn = 1;
      r->camera[k].audioTrigger = 50;
    }
    r->common.audioSource = 0;
    r->autoExcute = 1;
    ASSERT_TRUE(SaveSetupInfo(*r, where).ok());
  }
  const fs::path scenario = root.path() / "audio.txt";
  std::ofstream(scenario) << "audio 3 tone 500 0.5\n";
  ::setenv("DVR_SCENARIO", scenario.c_str(), 1);
  fs::remove(ptz::PtzInfoPath());
  dvr::testing::PtyPair pty;
  pty.MapAsCom(2, root.path());
  const pid_t pid = suite.StartHandedOver(root.path() / "setup.log");
  ASSERT_TRUE(WaitFor([] { return Shown("SETUP") == 1; }, 60000)) << ReadText(root.path() / "setup.log");

  // Audio: camera 3's tone beyond level 50 lights the lamp; camera 2 is silent.
  const QPoint audio = RecordCentre(5), camera2 = RecordCentre(142, kPageX, kPageY),
               camera3 = RecordCentre(143, kPageX, kPageY);
  ClickAt(audio.x(), audio.y());
  ClickAt(camera3.x(), camera3.y());
  EXPECT_TRUE(WaitFor([&] {
    const QImage shot = Take("audio");
    return LampRed(shot) && WaveInk(shot) > 40;
  }, 30000)) << "no live waveform with the lamp lit";
  ClickAt(camera2.x(), camera2.y());
  EXPECT_TRUE(WaitFor([&] { return !LampRed(Take("audio_silent")); }, 10000));

  // PTZ: the first start wrote the zero file.
  const fs::path reader = root.path() / "ptz_reader.py";
  EXPECT_EQ(PtzFile(reader), "1 112 105 0 0 0 0 0\n");
  const QPoint ptzPage = RecordCentre(7), cam2 = RecordCentre(198, kPageX, kPageY),
               save = RecordCentre(217, kPageX, kPageY), test = RecordCentre(218, kPageX, kPageY),
               up = RecordCentre(213, kPageX, kPageY);
  ClickAt(ptzPage.x(), ptzPage.y());
  ClickAt(cam2.x(), cam2.y());
  ClickAt(kPageX + 18 + 6, kPageY + 180 + 6);  // the PTZ head check
  // "PELCO D" from the protocol list (31 places after "ACS PTZ Protocal" in
  // the sorted list), COM port 02: the wheel over each closed combo.
  Shell("xdotool mousemove " + std::to_string(kPageX + 152 + 100) + " " + std::to_string(kPageY + 176 + 10) +
        " sleep 0.2 click --repeat 31 --delay 60 5 sleep 0.3");
  Shell("xdotool mousemove " + std::to_string(kPageX + 566 + 40) + " " + std::to_string(kPageY + 176 + 10) +
        " sleep 0.2 click 5 sleep 0.3");
  Take("ptz_settings");
  fs::remove(ptz::PtzInfoPath());  // removed while Setup runs: "save" writes it whole
  ClickAt(save.x(), save.y());
  EXPECT_EQ(PtzFile(reader), "1 112 105 1 6 2400 2 1\n") << ReadText(ptz::PtzInfoPath());

  // "test", then "up" held and let go: the start and stop frames at 2400 baud.
  ClickAt(test.x(), test.y());
  ASSERT_TRUE(WaitFor([&] { return pty.Line().baud == 2400; }, 10000));
  Shell("xdotool mousemove " + std::to_string(up.x()) + " " + std::to_string(up.y()) + " sleep 0.2 mousedown 1");
  EXPECT_EQ(pty.Read(7), (std::vector<uint8_t>{0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29}));
  Take("ptz");
  Shell("xdotool mouseup 1");
  EXPECT_EQ(pty.Read(7, 300), (std::vector<uint8_t>{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}));
  // Held again, and the window minimised under the held button: the page no
  // longer hears the release, so the stop goes out at once.
  Shell("xdotool mousemove " + std::to_string(up.x()) + " " + std::to_string(up.y()) + " sleep 0.2 mousedown 1");
  EXPECT_EQ(pty.Read(7), (std::vector<uint8_t>{0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29}));
  Shell("xdotool search --onlyvisible --name '^SETUP$' windowminimize sleep 0.5 mouseup 1");
  EXPECT_EQ(pty.Read(7, 500), (std::vector<uint8_t>{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}));
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(suite.WaitExit(pid));
  ::unsetenv("DVR_SCENARIO");
}

// The schedule page's week painted with the mouse: camera 2 "Always" for
// this hour and the next, camera 3 "Stop" all week. The recorder started on
// the saved settings records camera 2 and not camera 3. A server name typed
// on the system page and a drive and an hour marked on the backup page reach
// the settings file as another program reads it.
TEST_F(SetupOnScreen, TheSchedulePagesPaintedWeekDecidesWhichCamerasTheRecorderRecords) {
  ASSERT_NO_FATAL_FAILURE(PrepareFourCameraDemo());
  {
    // Before: camera 2 stopped all week, camera 3 always recording.
    auto r = std::make_unique<SetupRecords>();
    const SettingsLocation where = CurrentSettingsLocation("");
    ASSERT_TRUE(LoadSetupInfo(*r, where).complete);
    std::memset(r->camera[1].schedule, 0, sizeof r->camera[1].schedule);
    std::memset(r->camera[2].schedule, 1, sizeof r->camera[2].schedule);
    r->autoExcute = 1;
    ASSERT_TRUE(SaveSetupInfo(*r, where).ok());
  }
  const pid_t pid = suite.StartHandedOver(root.path() / "setup.log");
  ASSERT_TRUE(WaitFor([] { return Shown("SETUP") == 1; }, 60000)) << ReadText(root.path() / "setup.log");

  auto cell = ScheduleCell;
  // A press at one cell, the release at another: the rectangle between them is painted.
  auto paint = [](QPoint from, QPoint to) {
    Shell("xdotool mousemove " + std::to_string(from.x()) + " " + std::to_string(from.y()) +
          " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + std::to_string(to.x()) + " " + std::to_string(to.y()) +
          " sleep 0.2 mouseup 1 sleep 0.3");
  };
  // This hour and the next one the wall clock shows (Sunday 0:00 after
  // Saturday 23:00; a summer-time change skips or repeats an hour), so the
  // recorder started later still runs in a painted hour.
  const auto weekHour = [](std::time_t at) {
    std::tm t{};
    localtime_r(&at, &t);
    return t.tm_wday * 24 + t.tm_hour;
  };
  const std::time_t start = std::time(nullptr);
  const int index = weekHour(start);
  int nextIndex = weekHour(start + 3600);
  if (nextIndex == index) nextIndex = weekHour(start + 7200);
  const int row = index / 24 + 1, col = index % 24 + 1, nextRow = nextIndex / 24 + 1, nextCol = nextIndex % 24 + 1;
  const QPoint schedule = RecordCentre(2);
  ClickAt(schedule.x(), schedule.y());
  const QPoint camera2 = RecordCentre(24, kPageX, kPageY), camera3 = RecordCentre(25, kPageX, kPageY),
               always = RecordCentre(16, kPageX, kPageY);
  ClickAt(camera2.x(), camera2.y());
  ClickAt(always.x(), always.y());
  if (nextRow == row) {
    paint(cell(row, col), cell(row, nextCol));
  } else {
    paint(cell(row, col), cell(row, col));
    paint(cell(nextRow, nextCol), cell(nextRow, nextCol));
  }
  Take("camera2");
  // Camera 3: the pen is back to "Stop"; the whole week from Sunday 0:00 to Saturday 23:00.
  ClickAt(camera3.x(), camera3.y());
  paint(cell(1, 1), cell(7, 24));
  Take("camera3");
  // The system page: a server name typed into its edit.
  const QPoint systemPage = RecordCentre(1), backupPage = RecordCentre(8);
  ClickAt(systemPage.x(), systemPage.y());
  ClickAt(kPageX + 520, kPageY + 307);
  Shell("xdotool type --delay 60 Gate7");
  Take("system");
  // The backup page: the first drive column marked, Sunday 05:00 set.
  ClickAt(backupPage.x(), backupPage.y());
  const QPoint driveSet = RecordCentre(192, kPageX, kPageY), hourSet = RecordCentre(194, kPageX, kPageY);
  ClickAt(driveSet.x(), driveSet.y());
  ClickAt(kPageX + 76 + 14, kPageY + 55 + 27 + 13);
  ClickAt(hourSet.x(), hourSet.y());
  ClickAt(kPageX + 76 + 27 + 5 * 30 + 15, kPageY + 270 + 27 + 15);
  Take("backup");
  ClickAt(944, 726);  // OK
  const auto code = suite.WaitExit(pid);
  ASSERT_TRUE(code) << "OK did not end Setup";
  EXPECT_EQ(*code, 0);

  // Another program's reader: the two cameras' weeks as saved.
  const std::string reader = (root.path() / "schedule_reader.py").string();
  std::ofstream(reader) << "import configparser,sys\n"
                           "c=configparser.RawConfigParser(strict=False); c.optionxform=str\n"
                           "c.read(sys.argv[1])\n"
                           "b=bytes.fromhex(c['SetupInfo']['CameraInfo'][:-2]); w=lambda k: b[k*678+8:k*678+176]\n"
                           "i,j=int(sys.argv[2]),int(sys.argv[3])\n"
                           "print(sum(w(1)), w(1)[i], w(1)[j], sum(w(2)))\n";
  EXPECT_EQ(dvr::testing::ToolOutput("python3 '" + reader + "' '" + CurrentSettingsLocation("").SettingsFile().string() +
                                     "' " + std::to_string(index) + " " + std::to_string(nextIndex)),
            "2 1 1 0\n");
  // The system page's sections and the backup record, as another program reads
  // them (the share flag, never changed here, is not written: missing reads 0).
  const std::string sections = (root.path() / "sections_reader.py").string();
  std::ofstream(sections) << "import configparser,sys\n"
                             "c=configparser.RawConfigParser(strict=False); c.optionxform=str\n"
                             "c.read(sys.argv[1])\n"
                             "b=bytes.fromhex(c['SetupInfo']['BackupInfo'][:-2])\n"
                             "share=c['SETUP_SHARE'].get('Enable', '0') if c.has_section('SETUP_SHARE') else '0'\n"
                             "print(share, c['SETUP_DYNDNSINFO']['SERVERNAME'],"
                             " b[0:4].rstrip(b'\\0').decode(), b[4], b[120 + 5], sum(b[120:288]))\n";
  EXPECT_EQ(dvr::testing::ToolOutput("python3 '" + sections + "' '" +
                                     CurrentSettingsLocation("").SettingsFile().string() + "'"),
            "0 Gate7 C:\\ 0 1 1\n");

  // The recorder, offscreen, on these settings, until cameras 2 and 4 have
  // recorded some frames (camera 3 had the same while), however slow the start.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("DVR_SOUND", "null", 1);
  const pid_t recorder = suite.Start(root.path() / "main.log", BinaryDir() / "suite" / "Main" / "Main");
  ::unsetenv("DVR_SOUND");
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  EXPECT_TRUE(WaitFor(
      [] {
        const std::array<uint64_t, 16> frames = FramesWrittenSoFar();
        return frames[1] > 20 && frames[3] > 20;
      },
      90000))
      << ReadText(root.path() / "main.log");
  ::kill(recorder, SIGTERM);
  const auto ended = suite.WaitExit(recorder, 30000);
  ASSERT_TRUE(ended) << "the recorder did not end on SIGTERM";
  EXPECT_EQ(*ended, 0) << ReadText(root.path() / "main.log");
  tools::StoreSummary store;
  ASSERT_TRUE(tools::SummariseStore(&store).ok());
  EXPECT_GT(store.frames[1], 20u) << tools::FormatSummary(store);
  EXPECT_GT(store.frames[3], 20u) << tools::FormatSummary(store);
  EXPECT_EQ(store.frames[2], 0u) << tools::FormatSummary(store);
}

// The colour page and then the schedule page on the simulated board: the
// schedule page shows the live picture of the motion page's camera (camera
// 1) at the board view's place and its whole painted week beside it.
TEST_F(SetupOnScreen, AfterTheColourPageTheSchedulePageShowsItsWholeWeekBesideTheLivePicture) {
  ASSERT_NO_FATAL_FAILURE(PrepareFourCameraDemo());
  WriteScheduleWeek();
  const pid_t pid = suite.StartHandedOver(root.path() / "setup.log");
  ASSERT_TRUE(WaitFor([] { return Shown("SETUP") == 1; }, 60000)) << ReadText(root.path() / "setup.log");
  const QPoint colour = RecordCentre(6), schedule = RecordCentre(2);
  ClickAt(colour.x(), colour.y());
  Take("colour");
  ClickAt(schedule.x(), schedule.y());
  // The board view's place on a 1024 x 768 screen (NTSC).
  const QRect picture(244, 397, 352, 240);
  QImage shot;
  EXPECT_TRUE(WaitFor([&] { return ShowsCamera(shot = Take("schedule"), picture) == 1; }, 30000))
      << "no live picture of camera 1 on the schedule page";
  EXPECT_EQ(WrongCells(shot, ScheduleCell), std::vector<std::string>{});
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(suite.WaitExit(pid));
}

// The same on the USB capture box (its demo machine as dvr_demo_setup
// --usb-box makes it): the schedule page opens at once with the box's live
// picture at its place, right of the fields, and the whole week below.
TEST_F(SetupOnScreen, OnTheUsbBoxTheSchedulePageShowsTheLivePictureAtItsPlace) {
  const fs::path tool = BinaryDir() / "Main" / "tools" / "dvr_demo_setup";
  ASSERT_TRUE(fs::exists(tool));
  int status = -1;
  const std::string out = dvr::testing::ToolOutput("'" + tool.string() + "' --usb-box 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  WriteScheduleWeek();
  ::setenv("DVR_SIM_USB_BOX", "1", 1);
  const pid_t pid = suite.StartHandedOver(root.path() / "setup.log");
  ::unsetenv("DVR_SIM_USB_BOX");
  ASSERT_TRUE(WaitFor([] { return Shown("SETUP") == 1; }, 60000)) << ReadText(root.path() / "setup.log");
  // The board view's place with the box (NTSC), under the zone editor.
  const QRect picture(652, 64, 352, 240);
  QImage shot;
  EXPECT_TRUE(WaitFor([&] { return ShowsCamera(shot = Take("usb_schedule"), picture) == 1; }, 30000))
      << "no live picture of the box at its place";
  // The large page at (12, 34): its grid at (20, 470), rows of 23 pixels.
  EXPECT_EQ(WrongCells(shot,
                       [](int row, int col) {
                         return QPoint(12 + 20 + 27 + (col - 1) * 30 + 15, 34 + 470 + 27 + (row - 1) * 23 + 11);
                       }),
            std::vector<std::string>{});
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(suite.WaitExit(pid));
}

}  // namespace
}  // namespace dvr::setup
