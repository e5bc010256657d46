// The remote viewer as a person meets it, on a real X display (run under
// scripts/xvfb_run.sh): started from its folder, looked at with `import -window root`,
// each control's state picture found by `compare` at its row's rectangle, a
// second start bringing the first window back to the front, EXIT ending it.
#include <QApplication>
#include <QPainter>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>

#include "console/client_app.h"
#include "console/qt_image.h"
#include "drives/test_root.h"
#include "process/spawn.h"
#include "testing/tool_output.h"
#include "viewer/main_rows.h"
#include "viewer/skin_table.h"

namespace dvr::client {
namespace {

namespace fs = std::filesystem;
using dvr::testing::ToolOutput;

fs::path ClientFolder() {
  const char* bin = std::getenv("DVR_TEST_BINARY_DIR");
  return fs::path(bin ? bin : ".") / "suite" / "Client";
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

bool WaitFor(const std::function<bool()>& done, int deadlineMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::optional<int> Reap(pid_t& pid, int deadlineMs) {
  std::optional<int> code;
  WaitFor([&] {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return false;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid = -1;
    return true;
  }, deadlineMs);
  return code;
}

// Differing pixels between a region of `shot` and a picture.
long Differences(const fs::path& shot, const QRect& r, const fs::path& want) {
  int status = 0;
  const std::string out = ToolOutput("compare -metric AE " + Quote(shot.string() + "[" + std::to_string(r.width()) + "x" +
                                                                   std::to_string(r.height()) + "+" + std::to_string(r.x()) +
                                                                   "+" + std::to_string(r.y()) + "]") +
                                         " " + Quote(want) + " null: 2>&1",
                                     &status);
  return std::strtol(out.c_str(), nullptr, 10) + (status > 1 ? 1'000'000 : 0);
}

class OnDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "client_xvfb_tests";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
  }
  static inline QApplication* app = nullptr;
};

TEST_F(OnDisplay, PicturesHaveTheirSizes) {
  struct Picture {
    const char* file;
    const char* size;
  } pictures[] = {{"res/462.bmp", "96x24"}, {"res/464.bmp", "96x24"}, {"res/690.bmp", "24x24"},
                  {"res/691.bmp", "24x24"}, {"res/692.bmp", "24x24"}, {"res/693.bmp", "24x24"},
                  {"res/694.bmp", "24x24"}, {"res/695.bmp", "24x24"}, {"res/318.bmp", "1024x50"},
                  {"logo.bmp", "132x70"},   {"LossCam.bmp", "352x240"}};
  for (const auto& p : pictures) {
    int status = 0;
    const std::string out = ToolOutput("identify -format '%wx%h' " + Quote(ClientFolder() / p.file), &status);
    EXPECT_EQ(status, 0) << p.file;
    EXPECT_EQ(out, p.size) << p.file;
  }
  for (int lang = 0; lang < 14; ++lang) EXPECT_TRUE(fs::exists(ClientFolder() / SkinResourceFileName(lang))) << lang;
}

TEST_F(OnDisplay, SkinnedWindowSecondStartAndExit) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/xvfb_run.sh";
  dvr::testing::ScopedMachineRoot root;
  const fs::path dir = root.path() / "shots";
  fs::create_directories(dir);
  CSkinResource skin;
  ASSERT_TRUE(LoadSkinResource(ClientFolder(), 0, &skin));

  // Every control's picture as the window shows it at the start: state 0, or
  // 2 for the latched one-pane button and channel 1.
  struct Expect {
    QRect rect;
    fs::path picture;
  };
  std::vector<Expect> expects;
  for (int row = 0; row < kMainSkinRows; ++row) {
    SkinTableRow r;
    skin.GetSkinTable(row, &r);
    const int id = kMainRowControls[static_cast<size_t>(row)].id;
    const int state = (id == 1035 || id == 1039) ? 2 : 0;
    const QImage strip = ToQImage(skin.LoadBitmap(r.bitmapId));
    const fs::path p = dir / ("row" + std::to_string(row) + ".png");
    ASSERT_TRUE(strip.copy(state * r.width, 0, r.width, r.height).save(QString::fromStdString(p.string())));
    expects.push_back({QRect(r.x, r.y, r.width, r.height), p});
  }
  expects.push_back({QRect(879, 37, 132, 70), ClientFolder() / "logo.bmp"});
  // One `compare` of the screen against the screen with every expected
  // picture laid at its rectangle finds them all; when it fails, each is
  // compared alone to name the one missing.
  auto allFound = [&](const fs::path& shot, std::string* missing) {
    QImage screen(QString::fromStdString(shot.string()));
    if (screen.isNull()) return false;
    {
      QPainter p(&screen);
      for (const Expect& e : expects) p.drawImage(e.rect.topLeft(), QImage(QString::fromStdString(e.picture.string())));
    }
    const fs::path want = shot.parent_path() / ("want_" + shot.filename().string());
    screen.save(QString::fromStdString(want.string()));
    if (Differences(shot, QRect(0, 0, screen.width(), screen.height()), want) == 0) return true;
    for (const Expect& e : expects) {
      if (Differences(shot, e.rect, e.picture) != 0) {
        *missing = e.picture.filename().string();
        return false;
      }
    }
    return true;
  };
  auto capture = [&](const std::string& name) {
    const fs::path shot = dir / name;
    int status = 0;
    ToolOutput("import -window root " + Quote(shot), &status);
    EXPECT_EQ(status, 0);
    return shot;
  };

  // A plain window fails the check.
  const fs::path plain = dir / "plain.png";
  ToolOutput("convert -size 1024x768 xc:'#303030' " + Quote(plain));
  std::string missing;
  EXPECT_FALSE(allFound(plain, &missing));

  ::unsetenv("QT_QPA_PLATFORM");
  pid_t first = -1;
  ASSERT_TRUE(SpawnProgram(ClientFolder() / "Client", {}, SpawnOptions{ClientFolder()}, &first));
  // Looked at until the logo is there, then every control is sought.
  fs::path shot;
  WaitFor([&] {
    shot = capture("client.png");
    return Differences(shot, QRect(879, 37, 132, 70), ClientFolder() / "logo.bmp") == 0;
  }, 30000);
  EXPECT_TRUE(allFound(shot, &missing)) << "not found on the screen: " << missing;
  // The video area shows grey: nothing assigned yet.
  EXPECT_EQ(QImage(QString::fromStdString(shot.string())).pixel(400, 300), 0xFFC0C0C0u);
  fs::copy_file(shot, ClientFolder().parent_path().parent_path() / "screenshots" / "client_xvfb.png",
                fs::copy_options::overwrite_existing);

  // Esc and Alt+F4 do nothing.
  ToolOutput("xdotool key Escape key Return key alt+F4");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Reap(first, 0)) << "keys closed the viewer";

  // Another program's window over it, then a second start brings the viewer
  // forward.
  const fs::path green = dir / "green.png", greenLogo = dir / "green_logo.png";
  ToolOutput("convert -size 1024x768 xc:'#208020' " + Quote(green));
  ToolOutput("convert -size 132x70 xc:'#208020' " + Quote(greenLogo));
  pid_t cover = -1;
  ASSERT_TRUE(SpawnProgram("/usr/bin/display", {"-geometry", "+0+0", "-immutable", green.string()}, SpawnOptions{}, &cover));
  const bool covered = WaitFor([&] { return Differences(capture("covered.png"), QRect(879, 37, 132, 70), greenLogo) == 0; }, 20000);
  EXPECT_TRUE(covered) << "the cover never showed";
  pid_t second = -1;
  ASSERT_TRUE(SpawnProgram(ClientFolder() / "Client", {}, SpawnOptions{ClientFolder()}, &second));
  EXPECT_EQ(Reap(second, 20000), 0) << "the second start ends with status 0";
  EXPECT_TRUE(WaitFor([&] { return allFound(capture("raised.png"), &missing); }, 10000))
      << "the first window did not come forward: " << missing;
  ::kill(cover, SIGTERM);
  Reap(cover, 5000);

  // EXIT, clicked as a person would, ends it.
  SkinTableRow exitRow;
  skin.GetSkinTable(2, &exitRow);
  ToolOutput("xdotool mousemove " + std::to_string(exitRow.x + exitRow.width / 2) + " " +
             std::to_string(exitRow.y + exitRow.height / 2) + " click 1");
  EXPECT_EQ(Reap(first, 20000), 0) << "EXIT did not end the viewer";
  if (first > 0) {
    ::kill(first, SIGKILL);
    Reap(first, 5000);
  }
}

}  // namespace
}  // namespace dvr::client
