// The USB capture box in the hardware unit: DVR_SIM_USB_BOX fits it, and
// installed it is the board the board layer finds (type 13), driven through
// the USB capture library; without it no box is searched for.
#include <gtest/gtest.h>

#include <cstdlib>

#include "board/director_factory.h"
#include "board/portix_director.h"
#include "box_files.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "hardware/simulated_machine.h"
#include "scenario/scenario.h"
#include "usb_capture_box.h"

namespace dvr::hardware {
namespace {

TEST(UsbBoxInstall, TheEnvironmentFitsTheBox) {
  ::setenv("DVR_SIM_USB_BOX", "1", 1);
  EXPECT_TRUE(SimulatedSettingsFromEnvironment().usbBox);
  ::setenv("DVR_SIM_USB_BOX", "yes", 1);
  EXPECT_FALSE(SimulatedSettingsFromEnvironment().usbBox);
  ::unsetenv("DVR_SIM_USB_BOX");
  EXPECT_FALSE(SimulatedSettingsFromEnvironment().usbBox);
}

TEST(UsbBoxInstall, WithoutTheBoxNoBoxIsSearched) {
  testing::ScopedMachineRoot root;
  VirtualClock clock;
  SimulatedSettings fitted;
  fitted.pciBoards = {};
  SimulatedMachine devices(clock, fitted, std::make_shared<sim::Scenario>());
  devices.Install();
  board::ResetBoardLayerForTest(nullptr);
  EXPECT_EQ(devices.usbBox(), nullptr);
  EXPECT_FALSE(board::GetDirectorFactory().UsbBoxFound());
  EXPECT_NE(board::GetBoardType(), board::kTypePortix);
  board::ResetBoardLayerForTest(nullptr);
}

TEST(UsbBoxInstall, TheInstalledBoxIsTheBoardFound) {
  testing::ScopedMachineRoot root;
  ASSERT_TRUE(sim::WriteUsbBoxFiles(WindowsFolder()).ok());
  SimulatedSettings fitted;
  fitted.pciBoards = {};
  fitted.usbBox = true;
  SimulatedMachine devices(RealClock(), fitted, std::make_shared<sim::Scenario>());
  devices.Install();
  board::ResetBoardLayerForTest(nullptr);
  ASSERT_NE(devices.usbBox(), nullptr);
  EXPECT_EQ(board::GetBoardType(), board::kTypePortix);
  board::DirectorRef d = board::CreateDirector();
  ASSERT_TRUE(d.ok());
  ASSERT_NE(dynamic_cast<board::CDirectorPortix*>(&*d), nullptr);
  board::SearchRecord found;
  EXPECT_EQ(d->VeLTBDSearch(&found), 0u);
  EXPECT_EQ(found.count, 1u);
  board::DetailRecord detail;
  EXPECT_EQ(d->VeLTBDDetailInfo(0, &detail, 1, 0), 0u);
  EXPECT_EQ(d->BoardOpen(1, 0, nullptr), 0u);
  EXPECT_EQ(devices.usbBox()->DecoderResets(), 1);
  EXPECT_EQ(d->BoardInit(0, 0), 0u);
  EXPECT_EQ(devices.usbBox()->Packets(12), 1);
  EXPECT_EQ(d->BRIGHTNESSControl(0, -10), 1);
  EXPECT_EQ(devices.usbBox()->DecoderRegister(0x10), 0xF6);
  EXPECT_EQ(d->HUEControl(0, 7), 1);
  EXPECT_EQ(devices.usbBox()->DecoderRegister(0x15), 7);
  std::uint32_t signal[board::kMaxCameras] = {};
  EXPECT_EQ(d->CAMERA_SIGNAL(signal), 0);
  EXPECT_EQ(signal[0], 1u);
  d->BoardClose();
  board::ResetBoardLayerForTest(nullptr);
}

}  // namespace
}  // namespace dvr::hardware
