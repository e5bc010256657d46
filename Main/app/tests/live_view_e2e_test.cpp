// The real recorder on an X server (under scripts/xvfb_run.sh, 1024 x 768 x
// 24) with the live picture at double size: in one pane and in nine, each
// pane's picture fills its pane and its title sits on it. The simulated
// cameras' pictures are known: a black band along the top and each camera's
// own colour field below it, so the corners of every pane show what they
// must. Screenshots (import -window root) go to the build folder.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/live_panes.h"
#include "demo_machine.h"
#include "drives/test_root.h"
#include "picture.h"
#include "process/process_list.h"
#include "process/spawn.h"
#include "profile/profile_file.h"
#include "program_run.h"
#include "settings/setup_store.h"
#include "testing/tool_output.h"
#include "windows/main_layout.h"
#include "yuv/uyvy_rgb.h"

namespace dvr::recorder {
namespace {

constexpr int kPictureW = 704, kPictureH = 480;  // the simulated camera's own picture (NTSC)

int RunTool(const std::string& command) {
  int status = 0;
  dvr::testing::ToolOutput(command, &status);
  return status;
}

bool MainShown() {
  return std::atoi(dvr::testing::ToolOutput("xdotool search --onlyvisible --name '^MAIN$' 2>/dev/null | wc -l").c_str()) ==
         1;
}

// The colour camera `camera` (1-16) shows at (x, y) of its own picture, with
// the moving bar far away and with the bar on that spot.
std::vector<QRgb> CameraColours(int camera, int x, int y) {
  std::vector<QRgb> out;
  for (const int64_t ms : {int64_t{(x + kPictureW / 2) % kPictureW * 4000 / kPictureW}, int64_t{x * 4000 / kPictureW}}) {
    sim::PictureRow what;
    what.camera = camera;
    what.ms = ms;
    what.full_height = kPictureH;
    std::vector<uint8_t> row(kPictureW * 2);
    sim::DrawCameraRow(what, y, kPictureW, row.data());
    std::vector<uint32_t> argb(kPictureW);
    UyvyToArgb(row.data(), kPictureW, 1, argb.data());
    out.push_back(argb[x] & 0xFFFFFF);
  }
  return out;
}

bool Near(QRgb a, QRgb b, int tolerance = 24) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Whether `p` is lettering of colour `text` (its smoothed edges included)
// over the band of a camera's picture: black, or the white of its digits.
bool LetteringOnBand(QRgb p, QRgb text) {
  for (const QRgb under : {qRgb(0, 0, 0), qRgb(255, 255, 255)}) {
    const double d[3] = {double(qRed(text) - qRed(under)), double(qGreen(text) - qGreen(under)),
                         double(qBlue(text) - qBlue(under))};
    const double v[3] = {double(qRed(p) - qRed(under)), double(qGreen(p) - qGreen(under)),
                         double(qBlue(p) - qBlue(under))};
    const double len = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double a = len > 0 ? std::clamp((v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / len, 0.0, 1.0) : 0.0;
    bool close = true;
    for (int k = 0; k < 3; ++k) close = close && std::abs(v[k] - a * d[k]) <= 40;
    if (close) return true;
  }
  return false;
}

class LiveViewOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrepareOnScreen());
    RunTool("xdotool mousemove 1000 10");  // the pointer off the live view
  }
  void TearDown() override {
    if (pid_ > 0 && !WaitExit(pid_, 0)) {
      ::kill(pid_, SIGTERM);
      if (!WaitExit(pid_, 20000)) {
        ::kill(pid_, SIGKILL);
        WaitExit(pid_, 5000);
      }
    }
  }

  // A demo machine with `cameras` cameras, the division kind given, double
  // size on and the update thread as `express` says.
  void Prepare(int cameras, int division_kind, bool express) {
    tools::DemoOptions o;
    o.cameras = cameras;
    o.liveLayout = division_kind;
    o.server = false;
    o.drives = {'D'};
    ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
    ProfileFile f(CurrentSettingsLocation("Main").SettingsFile());
    CommonInfo c{};
    ASSERT_TRUE(f.GetStruct(kSetupSection, kCommonInfoKey, &c, sizeof c));
    c.overlayDouble = 1;
    c.express = express ? 1 : 0;
    c.showTitles = 1;
    ASSERT_TRUE(f.WriteStruct(kSetupSection, kCommonInfoKey, &c, sizeof c).ok());
    BackupInfo b{};
    ASSERT_TRUE(f.GetStruct(kSetupSection, kBackupInfoKey, &b, sizeof b));
    title_ = qRgb(b.titleColour & 0xFF, b.titleColour >> 8 & 0xFF, b.titleColour >> 16 & 0xFF);
  }

  void Start() {
    const Status s = SpawnProgram(MainProgram(), {}, {}, &pid_);
    ASSERT_TRUE(s.ok()) << s.message();
    ASSERT_TRUE(WaitFor([&] { return !WaitExit(pid_, 0) && MainShown(); }, 60000)) << "no main window";
  }

  // Why the panes of `layout` (cameras from 1 on) do not show their pictures
  // on `shot`, or "" when they do.
  std::string PanesWrong(const QImage& shot, int layout) const {
    const console::Rect lv = console::LiveViewRect(false, false, 1024, 768);
    const std::vector<PaneRect> panes = LayoutPanes(layout, lv.width, lv.height);
    for (size_t i = 0; i < panes.size(); ++i) {
      const int camera = static_cast<int>(i) + 1;
      const int l = lv.x + panes[i].left, t = lv.y + panes[i].top, r = lv.x + panes[i].right,
                b = lv.y + panes[i].bottom;
      const std::string pane = "pane " + std::to_string(i) + ": ";
      // A point of the pane and where it lies in the camera's picture.
      auto check = [&](int x, int y, const char* corner) -> std::string {
        const int px = (x - l) * kPictureW / (r - l), py = (y - t) * kPictureH / (b - t);
        const QRgb got = shot.pixel(x, y) & 0xFFFFFF;
        for (const QRgb want : CameraColours(camera, px, py))
          if (Near(got, want)) return "";
        char text[96];
        std::snprintf(text, sizeof text, "%s corner (%d, %d) shows %06X", corner, x, y, got);
        return pane + text;
      };
      // Inside the border, clear of the title, the event icon and the bar.
      const int low = b - (b - t) * 15 / 100;
      for (const std::string& wrong : {check(l + 6, t + 30, "top left"), check(r - 7, t + 6, "top right"),
                                       check(l + 6, low, "bottom left"), check(r - 7, low, "bottom right")})
        if (!wrong.empty()) return wrong;
      // The title, in its colour, over the picture's black band (and the
      // white digits of the band), nothing else.
      int lettering = 0, other = 0;
      for (int y = t + 5; y < t + 25; ++y)
        for (int x = l + 5; x < l + 80; ++x) {
          const QRgb p = shot.pixel(x, y) & 0xFFFFFF;
          lettering += Near(p, title_, 40);
          other += !LetteringOnBand(p, title_);
        }
      if (lettering < 20) return pane + "no title";
      if (other > 40) return pane + "the title is not on the picture's band (" + std::to_string(other) + " pixels)";
    }
    return "";
  }

  // Screenshots until the panes show their pictures (or a minute passes).
  void ExpectPanesFilled(int layout, const std::string& name) {
    const auto path = BinaryDir() / ("e2e_live_" + name + ".png");
    std::string wrong = "no screenshot";
    WaitFor(
        [&] {
          if (RunTool("import -window root '" + path.string() + "'") != 0) return false;
          const QImage shot = QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_RGB32);
          wrong = shot.size() == QSize(1024, 768) ? PanesWrong(shot, layout) : "screenshot of another size";
          return wrong.empty();
        },
        60000);
    EXPECT_EQ(wrong, "") << path;
  }

  dvr::testing::ScopedMachineRoot root_;
  pid_t pid_ = 0;
  QRgb title_ = 0;
};

TEST_F(LiveViewOnScreen, DoubleSizeOnePaneFillsTheLiveView) {
  ASSERT_NO_FATAL_FAILURE(Prepare(1, 0, false));
  ASSERT_NO_FATAL_FAILURE(Start());
  ExpectPanesFilled(1, "double_1");
}

TEST_F(LiveViewOnScreen, DoubleSizeNinePanesEachFillTheirPane) {
  ASSERT_NO_FATAL_FAILURE(Prepare(9, 2, true));  // with the update thread
  ASSERT_NO_FATAL_FAILURE(Start());
  ExpectPanesFilled(3, "double_9");
}

}  // namespace
}  // namespace dvr::recorder
