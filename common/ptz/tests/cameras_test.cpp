/*
 * Checks the path from camera settings and remote-control words to the bytes a camera receives. An
 * INI file is loaded into a camera array, and a list built from it tracks the current camera among
 * the enabled ones. Remote words are decoded into camera, code and press, and the code is then
 * mapped to a button or a toggle. The last test sends commands through a real protocol to a
 * pseudo-terminal, directly and through the hold logic. Camera numbers start at 1, and 0 means
 * none is selected.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "ptz/ptz_cameras.h"
#include "ptz/ptz_hold.h"
#include "serial/tests/pty_pair.h"

namespace dvr::ptz {
namespace {

// Builds one camera section of the INI file. The enable argument is a whole line with its CR LF,
// so an empty string leaves the key out altogether, which differs from ENABLE=0.
std::string Section(int n, const char* enable, int model = 6, int port = 1, int address = 5) {
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "[NO.%02d]\r\n%sMODEL=%d\r\nBAUDRATE=9600\r\nCOMPORTNUM=%d\r\nCAMERAADDRESS=%d\r\n"
                "PANSPEED=3\r\nTILTSPEED=2\r\n",
                n, enable, model, port, address);
  return buf;
}

TEST(PtzCameras, MissingEnableMeansOff) {
  testing::ScopedMachineRoot root;
  // Sections 1 and 5 are on, 3 has no ENABLE key and 9 has it at 0, so two cameras count. The
  // stream is a temporary that closes at the end of the statement, so the file is complete before
  // it is loaded.
  std::ofstream(PtzInfoPath()) << "[ENABLE]\r\nFILEEXISTFLAG=1\r\n" << Section(1, "ENABLE=1\r\n")
                               << Section(3, "") << Section(5, "ENABLE=1\r\n", 19, 2, 7)
                               << Section(9, "ENABLE=0\r\n");
  const PtzCameras cams = LoadPtzCameras(PtzInfoPath());
  EXPECT_TRUE(PtzAvailable(cams));
  CPtzCameraList list;
  list.Load(cams);
  EXPECT_EQ(list.count(), 2);
  // Loading selects the lowest enabled camera.
  EXPECT_EQ(list.current(), 1);
  EXPECT_FALSE(list.IsEnabled(3));
  ASSERT_TRUE(list.Select(5));
  ASSERT_NE(list.current_info(), nullptr);
  EXPECT_EQ(list.current_info()->model, 19);
  EXPECT_EQ(list.current_info()->comPort, 2);
  EXPECT_EQ(list.current_info()->address, 7);
}

TEST(PtzCameras, NoEnabledCameraSelectsNothing) {
  testing::ScopedMachineRoot root;  // no PTZINFO.INI at all
  const PtzCameras cams = LoadPtzCameras(PtzInfoPath());
  EXPECT_FALSE(PtzAvailable(cams));
  CPtzCameraList list;
  list.Load(cams);
  EXPECT_EQ(list.current(), 0);
  EXPECT_EQ(list.current_info(), nullptr);
  // Stepping must come back, not search forever, when no camera is enabled.
  list.CamUp();
  list.CamDown();
  EXPECT_EQ(list.current(), 0);
  EXPECT_EQ(list.current_info(), nullptr);
  EXPECT_FALSE(list.Select(1));
}

TEST(PtzCameras, CamUpAndDownWrap) {
  PtzCameras cams{};
  // The array is indexed from 0 and cameras are numbered from 1, so camera 16 is cams[15].
  for (int n : {2, 7, 16}) cams[n - 1].enable = 1;
  CPtzCameraList list;
  list.Load(cams);
  EXPECT_EQ(list.current(), 2);
  list.CamDown();
  EXPECT_EQ(list.current(), 16);  // first -> last
  list.CamUp();
  EXPECT_EQ(list.current(), 2);   // last -> first
  list.CamUp();
  EXPECT_EQ(list.current(), 7);
  // A refused Select, whether for 0 or for the disabled camera 3, leaves camera 7 current.
  EXPECT_FALSE(list.Select(0));
  EXPECT_FALSE(list.Select(3));
  EXPECT_EQ(list.current(), 7);

  // Loading again replaces the earlier cameras. With camera 5 alone enabled, both directions wrap
  // back to it.
  PtzCameras one{};
  one[4].enable = 1;
  list.Load(one);
  list.CamUp();
  EXPECT_EQ(list.current(), 5);
  list.CamDown();
  EXPECT_EQ(list.current(), 5);
}

TEST(PtzCameras, RemoteCommandsDecode) {
  // The word reads from its high byte down: 03 is the camera, 07 the code and 01 the press flag.
  auto c = DecodePtzRemote(0x03070100);
  EXPECT_EQ(c.camera, 3);
  EXPECT_EQ(c.code, 7);
  EXPECT_TRUE(c.press);
  EXPECT_FALSE(DecodePtzRemote(0x03070000).press);
  EXPECT_EQ(DecodePtzRemote(0x00070100).camera, 0);
  EXPECT_EQ(DecodePtzRemote(0x03000100).code, 0);

  // Remote codes and the command types they stand for. Codes 3, 5 and 13 are left out because they
  // toggle a state and are checked below, which completes 1 to 17.
  const std::pair<int, int> buttons[] = {{1, kCmdLeftLimit}, {2, kCmdRightLimit}, {4, kCmdFocusFar},
                                         {6, kCmdZoomOut},   {7, kCmdFocusNear},  {8, kCmdZoomIn},
                                         {9, kCmdLeftUp},    {10, kCmdTiltUp},    {11, kCmdRightUp},
                                         {12, kCmdPanLeft},  {14, kCmdPanRight},  {15, kCmdLeftDown},
                                         {16, kCmdTiltDown}, {17, kCmdRightDown}};
  for (auto [code, type] : buttons) {
    EXPECT_EQ(PtzRemoteTargetOf(code).action, PtzRemoteAction::Button) << code;
    EXPECT_EQ(PtzRemoteTargetOf(code).command_type, type) << code;
  }
  EXPECT_EQ(PtzRemoteTargetOf(3).action, PtzRemoteAction::ToggleAutoPan);
  EXPECT_EQ(PtzRemoteTargetOf(5).action, PtzRemoteAction::ToggleLight);
  EXPECT_EQ(PtzRemoteTargetOf(13).action, PtzRemoteAction::TogglePower);
  // The values just outside 1 to 17, and the largest byte, map to no action.
  for (int code : {0, 18, 255}) EXPECT_EQ(PtzRemoteTargetOf(code).action, PtzRemoteAction::None);
}

TEST(PtzCameras, ButtonGroupsByProtocol) {
  EXPECT_EQ(PtzButtonGroups(16), 0xFF);
  EXPECT_EQ(PtzButtonGroups(38), kBtnMoves | kBtnDiagonals);
  EXPECT_EQ(PtzButtonGroups(10), kBtnLens | kBtnPower);
  EXPECT_EQ(PtzButtonGroups(5), kBtnLeftLimit | kBtnRightLimit | kBtnAutoPan | kBtnMoves | kBtnLens | kBtnPower);
  EXPECT_EQ(PtzButtonGroups(40), kBtnMoves | kBtnLens | kBtnDiagonals);  // no Power button
  // Each model index from 0 to 49 must offer at least one group; the indexes on either side of
  // that range give 0.
  for (int model = 0; model < 50; ++model) EXPECT_NE(PtzButtonGroups(model), 0) << model;
  EXPECT_EQ(PtzButtonGroups(50), 0);
  EXPECT_EQ(PtzButtonGroups(-1), 0);
}

// The command table with the camera's speeds, and a limit click through the
// hold: the limit goes out at the press and again at the release.
TEST(PtzCameras, CommandsCarryTheCamerasSettings) {
  testing::ScopedMachineRoot root;
  testing::PtyPair pty;
  pty.MapAsCom(1, root.path());
  CPtzControl control;
  PtzCameraInfo cam{};
  cam.address = 5;
  cam.panSpeed = 0x20;
  cam.tiltSpeed = 0x30;
  control.Create(19);
  ASSERT_TRUE(control.Open(1, 9600));
  // The last byte is the complement of the sum of the bytes after A0. For this frame
  // FE+05+01+00+0A+20+30 is 15E, and the complement of 5E is A1.
  PtzSendCommand(control, cam, 1, kCmdRightDown);
  PtzSendCommand(control, cam, 1, kCmdTiltUp);
  PtzSendCommand(control, cam, 1, kCmdPanLeft);
  // This 14 is a command type, not the remote code 14 that means pan right; it adds nothing to the
  // expected bytes.
  PtzSendCommand(control, cam, 1, 14);  // no such button
  const std::vector<uint8_t> want{
      0xA0, 0xFE, 0x05, 0x01, 0x00, 0x0A, 0x20, 0x30, 0xA1,   // both speeds
      0xA0, 0xFE, 0x05, 0x01, 0x00, 0x04, 0x00, 0x30, 0xC7,   // tilt speed
      0xA0, 0xFE, 0x05, 0x01, 0x00, 0x01, 0x20, 0x00, 0xDA};  // pan speed
  EXPECT_EQ(pty.Read(want.size()), want);

  control.Release();
  control.Create(16);
  ASSERT_TRUE(control.Open(1, 9600));
  // The hold passes on a flag and a command type, and this callback turns them into frames for the
  // same camera.
  CPtzHold hold(RealClock(), [&](int flag, int type) { PtzSendCommand(control, cam, flag, type); });
  hold.Press(kCmdRightLimit, 16);
  hold.Release(kCmdRightLimit);
  // The last byte is the sum of those after the first: 81+01+40+05 is C7.
  const std::vector<uint8_t> limit{0x01, 0x81, 0x01, 0x40, 0x00, 0x00, 0x05, 0xC7};
  std::vector<uint8_t> twice = limit;
  twice.insert(twice.end(), limit.begin(), limit.end());
  EXPECT_EQ(pty.Read(twice.size()), twice);
}

}  // namespace
}  // namespace dvr::ptz
