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

// Only the exact text "1" fits the box; another value counts the same as an unset variable.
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
  // No PCI boards either, so the board layer has nothing else to find.
  fitted.pciBoards = {};
  SimulatedMachine devices(clock, fitted, std::make_shared<sim::Scenario>());
  devices.Install();
  board::ResetBoardLayerForTest(nullptr);
  EXPECT_EQ(devices.usbBox(), nullptr);
  // The factory is asked directly as well, because the board type alone would not show whether a
  // box had been found and passed over.
  EXPECT_FALSE(board::GetDirectorFactory().UsbBoxFound());
  EXPECT_NE(board::GetBoardType(), board::kTypePortix);
  board::ResetBoardLayerForTest(nullptr);
}

TEST(UsbBoxInstall, TheInstalledBoxIsTheBoardFound) {
  testing::ScopedMachineRoot root;
  // The box's files must be in the Windows folder before the board layer looks, and the test root
  // has to be set up before that folder is asked for.
  ASSERT_TRUE(sim::WriteUsbBoxFiles(WindowsFolder()).ok());
  SimulatedSettings fitted;
  fitted.pciBoards = {};
  fitted.usbBox = true;
  SimulatedMachine devices(RealClock(), fitted, std::make_shared<sim::Scenario>());
  devices.Install();
  board::ResetBoardLayerForTest(nullptr);
  ASSERT_NE(devices.usbBox(), nullptr);
  EXPECT_EQ(board::GetBoardType(), board::kTypePortix);
  // Declared after the devices, so the director is released before the simulated box it works on.
  board::DirectorRef d = board::CreateDirector();
  ASSERT_TRUE(d.ok());
  ASSERT_NE(dynamic_cast<board::CDirectorPortix*>(&*d), nullptr);
  board::SearchRecord found;
  EXPECT_EQ(d->VeLTBDSearch(&found), 0u);
  EXPECT_EQ(found.count, 1u);
  board::DetailRecord detail;
  EXPECT_EQ(d->VeLTBDDetailInfo(0, &detail, 1, 0), 0u);
  EXPECT_EQ(d->BoardOpen(1, 0, nullptr), 0u);
  // This count and the packet count below are exact, so opening or initialising twice would fail
  // the test.
  EXPECT_EQ(devices.usbBox()->DecoderResets(), 1);
  EXPECT_EQ(d->BoardInit(0, 0), 0u);
  EXPECT_EQ(devices.usbBox()->Packets(12), 1);
  // The colour operations reach the decoder's registers, signed values as bytes.
  using Colour = int (board::CDirector::*)(uint32_t, int32_t);
  // A negative value is stored as its two's complement byte: -10 becomes 256 - 10 = 246, which is
  // 0xF6, and -128 becomes 0x80. Values from 0 to 127 are stored unchanged.
  const struct {
    Colour operation;
    int value;
    int reg, stored;
  } colours[] = {
      {&board::CDirector::BRIGHTNESSControl, -10, 0x10, 0xF6}, {&board::CDirector::CONTRASTControl, 100, 0x11, 100},
      {&board::CDirector::SHARPNESSControl, 3, 0x12, 3},       {&board::CDirector::SATURATIONUControl, -128, 0x13, 0x80},
      {&board::CDirector::SATURATIONVControl, 127, 0x14, 127}, {&board::CDirector::HUEControl, 7, 0x15, 7},
  };
  for (const auto& c : colours) {
    EXPECT_EQ(((*d).*c.operation)(0, c.value), 1) << c.reg;
    // Reads the register back from the simulated box, which shows the value went all the way
    // through the USB library.
    EXPECT_EQ(devices.usbBox()->DecoderRegister(c.reg), c.stored) << c.reg;
  }
  std::uint32_t signal[board::kMaxCameras] = {};
  // The box returns 0 here although it fills in the signals, while the PCI families return nonzero
  // from the same call, so the result is no common sign of success.
  EXPECT_EQ(d->CAMERA_SIGNAL(signal), 0);
  EXPECT_EQ(signal[0], 1u);
  d->BoardClose();
  board::ResetBoardLayerForTest(nullptr);
}

}  // namespace
}  // namespace dvr::hardware
