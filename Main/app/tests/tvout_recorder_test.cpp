// The recorder with a TV-out board fitted (the simulated one): found at
// start, opened and given the division, its colours and the overlay surface
// on the first tick, kept in step with divisions and switching, and released
// in order at the end. The capture threads leave the overlay to the board.
// The run ends on a USB capture library notice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>

#include "app/main_dlg.h"
#include "demo_machine.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "hardware/machine_hardware.h"
#include "hardware/simulated_machine.h"
#include "overlay/overlay_board.h"
#include "profile/profile_file.h"
#include "qt_app_test.h"
#include "windows/color_adjust_dlg.h"
#include "windows/hover_button.h"
#include "windows/main_skin_view.h"

namespace dvr::recorder {
namespace {

std::filesystem::path ProgramFolder() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return (b ? std::filesystem::path(b) : std::filesystem::current_path()) / "suite" / "Main";
}

std::array<uint32_t, 16> Map(std::initializer_list<std::pair<int, uint32_t>> marks) {
  std::array<uint32_t, 16> m{};
  for (auto [camera, value] : marks) m[camera] = value;
  return m;
}

TEST(RecorderTvOut, BoardFollowsTheRecorderFromStartToEnd) {
  // The board is fitted for this process, as the settings ask.
  ::setenv("DVR_SIM_TVOUT", "1", 1);
  hardware::InstallMachineHardware();
  testing::ScopedMachineRoot root;
  tools::DemoOptions o;
  o.server = false;
  o.liveLayout = 1;  // four panes
  ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
  const std::filesystem::path colourFile = WindowsDriveRoot() / "ZEPCOLORINFO.INI";
  ASSERT_FALSE(std::filesystem::exists(colourFile));

  int argc = 1;
  char name[] = "recorder_tvout_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  std::shared_ptr<sim::OverlayBoard> board = hardware::InstalledMachine()->overlayBoard();
  ASSERT_TRUE(board);

  CMainDlg::Options options;
  options.folder = ProgramFolder();
  CMainDlg dlg(options);
  ASSERT_TRUE(dlg.Create());
  ASSERT_TRUE(dlg.tvOutBoard());
  dlg.show();
  PumpEvents(2500);
  ASSERT_TRUE(dlg.running());

  // First tick: opened, the four-pane division, default colours, the surface.
  EXPECT_TRUE(board->Initialised());
  EXPECT_TRUE(board->OverlayRunning());
  ASSERT_TRUE(dlg.overlay());
  EXPECT_EQ(board->SurfaceAddress(), COverlayWnd::kBoardSurfaceHandle);
  EXPECT_EQ(board->SurfacePitch(), static_cast<uint32_t>(dlg.overlay()->width() * 2));
  EXPECT_EQ(board->Mode(), 1u);
  EXPECT_EQ(board->ChannelMap(), Map({{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
  ASSERT_TRUE(std::filesystem::exists(colourFile));
  for (uint32_t camera = 0; camera < 16; ++camera) {
    EXPECT_EQ(board->Colour(11, camera), 0u) << camera;
    EXPECT_EQ(board->Colour(12, camera), 42u) << camera;
    EXPECT_EQ(board->Colour(13, camera), 0u) << camera;
    EXPECT_EQ(board->Colour(14, camera), 88u) << camera;
    EXPECT_EQ(board->Colour(15, camera), 88u) << camera;
  }
  ProfileFile colours(colourFile);
  EXPECT_EQ(colours.GetString("ZEPCOLORCAM16", "SATURATIONU").value_or(""), "88");

  // The capture threads no longer draw into the overlay; the board does.
  EXPECT_EQ(dlg.overlay()->framesDrawn(), 0u);

  // Divisions, camera choice and the switching camera reach the board.
  dlg.division().SelectDivision(3, 0);
  EXPECT_EQ(board->Mode(), 8u);
  dlg.division().SelectCamera(14, 0);
  dlg.division().SelectDivision(4, 0);
  EXPECT_EQ(board->Mode(), 2u);
  // Six panes from camera 14: the page of 10-15, camera 10 large.
  EXPECT_EQ(board->ChannelMap(), Map({{10, 2}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}}));
  dlg.division().SelectSwitchCamera(5, 0);
  EXPECT_EQ(board->TvOutCamera(), 5u);
  EXPECT_EQ(board->OsdText(), "CH  6");

  // A colour value goes to the board and into the file, brightness signed.
  dlg.ApplyTvOutColor(1, -40, 4);
  dlg.WriteTvOutColor(1, -40, 4);
  EXPECT_EQ(board->Colour(11, 4), 0xD8u);
  EXPECT_EQ(dlg.ReadTvOutColors(4).value[0], 0xD8);
  EXPECT_EQ(colours.GetString("ZEPCOLORCAM05", "BRIGHTNESS").value_or(""), "-40");

  // "color set" is there with the board and runs the colour adjust window,
  // which shows the values just stored.
  auto* colorSet = dlg.skin()->button(console::MainControl::ColorSet);
  ASSERT_TRUE(colorSet);
  EXPECT_TRUE(colorSet->isVisible());
  int shownBrightness = 0;
  QTimer::singleShot(300, [&] {
    auto* adjust = qobject_cast<console::CColorAdjustDlg*>(QApplication::activeModalWidget());
    ASSERT_TRUE(adjust);
    adjust->cameraList()->setCurrentIndex(4);
    shownBrightness = adjust->slider(1060)->value();
    adjust->closeButton()->click();
  });
  colorSet->click();
  EXPECT_EQ(shownBrightness, -40);

  PumpEvents(600);
  EXPECT_EQ(dlg.overlay()->framesDrawn(), 0u);
  const char* out = std::getenv("DVR_TEST_BINARY_DIR");
  if (out) {
    EXPECT_TRUE(dlg.Screenshot().save(QString::fromStdString(std::string(out) + "/recorder_main_tvout.png")));
  }
  // Notices of the USB capture library: a time-out is only told; a removed
  // box ends the recorder as "Program Exit" does.
  dlg.OnPortixNotify(1);
  EXPECT_FALSE(dlg.end().ended());
  dlg.OnPortixNotify(256);
  ASSERT_TRUE(dlg.end().ended());
  EXPECT_EQ(dlg.end().endType(), 3);
  dlg.Teardown();
  // The board stopped reading the surface before it went.
  EXPECT_FALSE(board->OverlayRunning());
  EXPECT_EQ(dlg.exitCode(), 0);
}

}  // namespace
}  // namespace dvr::recorder
