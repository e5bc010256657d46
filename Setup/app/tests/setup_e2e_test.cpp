// The real configuration program on an X server (under scripts/xvfb_run.sh at 1024 x 768
// x 24), used as a person uses it: xdotool clicks at the places the layout
// table gives and types into the login; screenshots (import -window root) go
// to the build folder. After the recorder's hand-over the first page opens at
// once, the colour page shows camera 3 live and OK saves its edits and starts
// the recorder (a stand-in); without the hand-over the login refuses wrong
// text and Cancel saves and starts the recorder.
#include <gtest/gtest.h>

#include <QImage>

#include "base/clock.h"
#include "drives/test_root.h"
#include "picture.h"
#include "settings/setup_handover.h"
#include "setup_suite.h"
#include "testing/tool_output.h"
#include "ui/skin_button.h"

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
  ASSERT_TRUE(WriteSetupHandOver(RuntimeDir(), RealClock().NowMs()).ok());
  const pid_t pid = suite.Start(root.path() / "setup.log");
  ASSERT_TRUE(WaitFor([] { return Shown("SETUP") == 1; }, 60000)) << ReadText(root.path() / "setup.log");
  EXPECT_FALSE(LoginShown(Take("opened")));

  const QPoint colour = RecordCentre(6);
  ClickAt(colour.x(), colour.y());
  const QPoint camera3 = RecordCentre(178, kPageX, kPageY);
  ClickAt(camera3.x(), camera3.y());
  // The placeholder shows camera 3's picture, its number drawn at the top.
  const QRect preview(kPageX + 182, kPageY + 332, 352, 240);  // NTSC
  EXPECT_TRUE(WaitFor(
      [&] {
        const QImage shot = Take("colour").copy(preview);
        std::vector<uint8_t> uyvy(static_cast<size_t>(shot.width()) * shot.height() * 2, 128);
        for (int y = 0; y < shot.height(); ++y)
          for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            uyvy[(static_cast<size_t>(y) * shot.width() + x) * 2 + 1] =
                static_cast<uint8_t>((66 * qRed(p) + 129 * qGreen(p) + 25 * qBlue(p) + 128) / 256 + 16);
          }
        const auto stamp = sim::ReadFrameStamp(uyvy.data(), shot.width(), shot.height());
        return stamp && stamp->camera == 3;
      },
      30000))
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

TEST_F(SetupOnScreen, WithoutTheHandOverTheLoginRefusesWrongTextAndCancelSavesAndStartsTheRecorder) {
  WriteSettings(1);
  const auto written = fs::last_write_time(CurrentSettingsLocation("").SettingsFile());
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
  ClickAt(cancel.x(), cancel.y());
  const auto code = suite.WaitExit(pid);
  ASSERT_TRUE(code) << "Cancel did not end Setup";
  EXPECT_EQ(*code, 0);
  ASSERT_TRUE(WaitFor([&] { return !ReadText(recorderLog).empty(); }, 10000)) << "the recorder was not started";
  EXPECT_GT(fs::last_write_time(CurrentSettingsLocation("").SettingsFile()), written) << "not saved";
  EXPECT_EQ(Camera3Colours(), "-40 96 0 0 127 90\n");
}

}  // namespace
}  // namespace dvr::setup
