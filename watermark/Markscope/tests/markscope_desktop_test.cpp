// The real viewer under a virtual X display, driven by mouse and keys: it
// opens an edited picture through its file dialog, checks it, and the
// screen shows the green frame around the edit and nowhere else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/tool_output.h"
#include "wm_test_images.h"

namespace {

namespace fs = std::filesystem;
using dvr::testing::HaveTool;
using dvr::testing::ToolOutput;

fs::path Env(const char* name) {
  const char* v = std::getenv(name);
  return fs::path(v ? v : ".");
}

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// "W H X Y" of the non-black part after everything but pure green is blacked
// out; "0 0 0 0"-like output when there is no green.
std::string GreenGeometry(const fs::path& shot) {
  return ToolOutput("convert " + Q(shot) + " -fill black +opaque '#00FF00' -format '%@' info: 2>/dev/null");
}

TEST(Desktop, OpenCheckAndSeeTheFrame) {
  for (const char* tool : {"Xvfb", "xdotool", "import", "convert", "compare"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  const fs::path program = Env("DVR_TEST_BINARY_DIR") / "suite" / "Markscope" / "Markscope";
  const fs::path drive = Env("DVR_TEST_SOURCE_DIR") / "watermark" / "Markscope" / "tests" / "markscope_drive.sh";
  const fs::path xvfb = Env("DVR_TEST_SOURCE_DIR") / "scripts" / "xvfb_run.sh";
  wmtest::TempFolder dir;
  const fs::path marked = dir.path / "marked.bmp", edited = dir.path / "edited.bmp";
  wmtest::WriteFile(marked, wmtest::Marked(wmtest::Scene(704, 576)));
  ToolOutput("convert " + Q(marked) + " -fill red -draw 'rectangle 100,100 150,150' BMP3:" + Q(edited));
  ASSERT_TRUE(fs::exists(edited));
  ASSERT_EQ(GreenGeometry(edited).find("0x0"), 0u) << "the picture itself has no pure green";

  const fs::path shot = dir.path / "screen.png", code = dir.path / "code";
  int status = -1;
  const std::string log =
      ToolOutput(Q(xvfb) + " -s '-screen 0 1280x1024x24' bash " + Q(drive) + " " + Q(program) + " " + Q(edited) +
                     " " + Q(shot) + " " + Q(code) + " 2>&1",
                 &status);
  EXPECT_EQ(status, 0) << log;
  std::ifstream in(code);
  int exitCode = -1;
  in >> exitCode;
  EXPECT_EQ(exitCode, 1) << log;
  ASSERT_TRUE(fs::exists(shot)) << log;
  fs::copy_file(shot, Env("DVR_TEST_BINARY_DIR") / "markscope_desktop.png", fs::copy_options::overwrite_existing);

  // The window is centred on the 1280 x 1024 screen at (272, 176) and the
  // picture drawn at (8, 30) in it: the edit is at (380, 306) to (430, 356).
  std::istringstream geometry(GreenGeometry(shot));
  int w = 0, h = 0, x = 0, y = 0;
  char sep = 0;
  geometry >> w >> sep >> h >> x >> y;
  ASSERT_GT(w, 0) << "no green on the screen; " << log;
  const int left = x, top = y, right = x + w - 1, bottom = y + h - 1;
  EXPECT_LE(left, 380);
  EXPECT_LE(top, 306);
  EXPECT_GE(right, 429);
  EXPECT_GE(bottom, 355);
  EXPECT_GE(left, 378);
  EXPECT_GE(top, 304);
  EXPECT_LE(right, 432);
  EXPECT_LE(bottom, 358);
}

}  // namespace
