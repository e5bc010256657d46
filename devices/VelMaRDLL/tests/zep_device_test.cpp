/*
 * Drives CZepLiteDevice against a simulated overlay board and checks both the codes it returns and
 * what reached the board. Tests build a device over a simulated driver, open it with DrvHanOpen,
 * send commands and then ask the board for its state; commands before the open or after the close
 * answer 0. The board, its scenario and the loss poller share one virtual clock that the tests
 * move by hand. The log and the exported functions are tested separately, the log through registry
 * values under a temporary machine root.
 */
#include "VelMaRDLL/zep_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "VelMaRDLL/zep_exports.h"
#include "drives/test_root.h"
#include "overlay/overlay_board.h"
#include "registry/registry.h"

namespace dvr::zep {
namespace {

using Cmd = sim::OverlayBoard::Command;

// Members are built in the order declared: the board needs the clock and scenario, and the driver
// needs the board. Devices are locals of each test, so they are gone before the clock, driver and
// debug text they refer to.
class ZepTest : public ::testing::Test {
 protected:
  ZepTest() { scenario->SetOrigin(0); }

  // The log's sink appends to debug, which therefore gathers the output of every device made in
  // one test.
  std::unique_ptr<CZepLiteDevice> Make(sim::SimZepDriver& d, int os_class = 2) {
    return std::make_unique<CZepLiteDevice>(
        d, clock, std::make_unique<CErrorLog>("", [this](const std::string& s) { debug += s; }),
        os_class);
  }

  dvr::testing::ScopedMachineRoot root;
  VirtualClock clock;
  std::shared_ptr<sim::Scenario> scenario = std::make_shared<sim::Scenario>();
  std::shared_ptr<sim::OverlayBoard> board = std::make_shared<sim::OverlayBoard>(clock, scenario);
  sim::SimZepDriver driver{board};
  std::string debug;
};

TEST_F(ZepTest, SearchAndDetailAnswerForBoardNoBoardAndNoDriver) {
  sim::SimZepDriver empty{nullptr};
  sim::SimZepDriver missing{nullptr, false};
  struct Case {
    sim::SimZepDriver* driver;
    uint32_t result, count, kind, detail;
  } cases[] = {
      {&driver, 1, 1, 11, 1},
      {&empty, 31, 0xFFFFFFFF, 0xFFFFFFFF, 31},  // driver but no board
      {&missing, 32, 0, 0, 32},                  // no driver
  };
  for (const Case& c : cases) {
    auto dev = Make(*c.driver);
    // Starting from 7 shows that Search writes both words in all three cases, even the zeros given
    // when there is no driver.
    uint32_t values[2] = {7, 7};
    EXPECT_EQ(dev->Search(values), c.result);
    EXPECT_EQ(values[0], c.count);
    EXPECT_EQ(values[1], c.kind);
    uint8_t detail[kDetailSize];
    // The 0xEE fill makes the clearing visible: without it a zero first byte could be mere chance.
    std::memset(detail, 0xEE, sizeof detail);
    EXPECT_EQ(dev->DetailInfo(detail), c.detail);
    if (c.detail == 1) {
      EXPECT_EQ(detail[0], 11);
    } else if (c.detail == 31) {
      EXPECT_EQ(detail[0], 0);  // cleared before the call
    }
  }
  auto dev = Make(driver);
  // Null arguments must be refused before the driver is touched, so the open count may not change.
  int opens = driver.Opens();
  EXPECT_EQ(dev->Search(nullptr), kBadArgument);
  EXPECT_EQ(dev->DetailInfo(nullptr), kBadArgument);
  EXPECT_EQ(driver.Opens(), opens);
  EXPECT_NE(debug.find("BDSearch(0) \r\n"), std::string::npos);
}

TEST_F(ZepTest, OpenInitOverlayColoursAndTvOut) {
  auto dev = Make(driver);
  EXPECT_EQ(dev->Command(6, 0, 0, 0, 21), 0u);  // nothing open: the result word stays 0
  ASSERT_EQ(dev->DrvHanOpen(0x1234), 1u);
  EXPECT_EQ(dev->DeviceInit(6, 0, 0, 0, 21), 1u);
  EXPECT_EQ(dev->Command(7, 0, 0xA0000000, 1440, 20), 1u);
  EXPECT_TRUE(board->OverlayRunning());
  EXPECT_EQ(board->SurfaceAddress(), 0xA0000000u);
  EXPECT_EQ(board->SurfacePitch(), 1440u);
  EXPECT_EQ(dev->Command(11, 3, 0, 77, 21), 1u);
  EXPECT_EQ(board->Colour(11, 3), 77u);
  EXPECT_EQ(ZEP16Lite_dw_GetVersion(), kVersion);
  EXPECT_EQ(dev->Command(17, 0, 0, 5, 21), 1u);
  EXPECT_EQ(board->TvOutCamera(), 5u);
  EXPECT_EQ(dev->Command(8, 0, 0, 0, 20), 1u);
  EXPECT_FALSE(board->OverlayRunning());

  // Each entry begins with the call's last argument, then the command number. The open itself
  // sends 0x888 with the value given to DrvHanOpen, and the single DeviceInit appears three times.
  // The command tried before the open is absent, as it never reached the board.
  std::vector<Cmd> want = {{21, 0x888, 0, 0, 0x1234}, {21, 6, 0, 0, 0}, {21, 6, 0, 0, 0},
                           {21, 6, 0, 0, 0},         {20, 7, 0, 0xA0000000, 1440},
                           {21, 11, 3, 0, 77},       {21, 17, 0, 0, 5}, {20, 8, 0, 0, 0}};
  auto got = board->Commands();
  EXPECT_EQ(got, want);

  EXPECT_EQ(dev->DrvHanClose(), kClosed);
  EXPECT_EQ(dev->Command(6, 0, 0, 0, 21), 0u);
}

TEST_F(ZepTest, DeviceInitRepeatsByOperatingSystemClass) {
  // Each round gets its own board so that commands do not add up between rounds. One is subtracted
  // for the command the open sends: class 2 leaves 4 - 1 = 3, the others 5 - 1 = 4.
  for (auto [os, times] : {std::pair{2, 3}, std::pair{1, 4}, std::pair{0, 4}}) {
    auto b = std::make_shared<sim::OverlayBoard>(clock, scenario);
    sim::SimZepDriver d{b};
    auto dev = Make(d, os);
    ASSERT_EQ(dev->DrvHanOpen(0), 1u);
    EXPECT_EQ(dev->DeviceInit(6, 0, 0, 0, 21), 1u);
    EXPECT_EQ(int(b->Commands().size()) - 1, times) << os;
  }
}

TEST_F(ZepTest, ModeSelectCarriesTheChannelMap) {
  auto dev = Make(driver);
  ASSERT_EQ(dev->DrvHanOpen(0), 1u);
  // Two-by-three with camera 14 large: 14 large, 15, 0, 1, 2, 3 shown.
  uint32_t map[16] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1};
  // In the map the index is the camera and the value its role: 2 for large, 1 for shown, 0 for not
  // shown. The board must receive all 16 words unchanged.
  EXPECT_EQ(dev->ModeSelect(1911, 0, 2, map, 0), 1u);
  EXPECT_EQ(board->Mode(), 2u);
  std::array<uint32_t, 16> want;
  std::copy(map, map + 16, want.begin());
  EXPECT_EQ(board->ChannelMap(), want);
  EXPECT_EQ(dev->ModeSelect(1911, 0, 2, nullptr, 0), 0u);
}

TEST_F(ZepTest, OnScreenTextAndBadRecords) {
  auto dev = Make(driver);
  ZepOsdRecord rec{};
  rec.y = 30;
  const char label[] = "CH  5";
  rec.text = label;
  // The length leaves out the terminator: two letters, two spaces and a digit make 5.
  rec.length = 5;
  EXPECT_EQ(dev->OsdSet(&rec), 0u);  // no open handle
  ASSERT_EQ(dev->DrvHanOpen(0), 1u);
  EXPECT_EQ(dev->OsdSet(&rec), 1u);
  EXPECT_EQ(board->OsdText(), "CH  5");
  EXPECT_EQ(dev->OsdClear(&rec), 1u);
  EXPECT_EQ(board->OsdText(), "");
  ZepOsdRecord too_long = rec;
  too_long.length = 100000;
  ZepOsdRecord no_text = rec;
  no_text.text = nullptr;
  for (const ZepOsdRecord* bad : {(const ZepOsdRecord*)&too_long, (const ZepOsdRecord*)&no_text,
                                  (const ZepOsdRecord*)nullptr})
    EXPECT_EQ(dev->OsdSet(bad), 0u);
  // The text was cleared before the bad records were tried, so an empty string shows that none of
  // them reached the screen.
  EXPECT_EQ(board->OsdText(), "");
}

TEST_F(ZepTest, LossPollerReadsTheTwoRegisters) {
  // Video present on cameras 8 and 9 only: register 252 = 0x80, 250 = 0x01.
  for (int cam = 1; cam <= 16; ++cam) scenario->SetSignal(cam, 0, cam == 8 || cam == 9);
  auto dev = Make(driver);
  ASSERT_EQ(dev->DrvHanOpen(0), 1u);
  // Camera 8 is bit 7 of register 252, and camera 9 is bit 0 of register 250.
  EXPECT_EQ(board->Register(252), 0x80u);
  EXPECT_EQ(board->Register(250), 0x01u);
  // The poller waits on the virtual clock but runs on a thread of its own, so each step also
  // sleeps a little real time. The ten-second limit keeps a stuck poller from hanging the test.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (dev->Polls() == 0 && std::chrono::steady_clock::now() < until) {
    clock.Advance(50);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(dev->Polls(), 0);
  uint8_t flags[16];
  ASSERT_EQ(dev->CamLossStatus(flags), 1u);
  // A flag of 1 means loss, the reverse of the register bits. Indexes 7 and 8 are cameras 8 and 9.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(flags[i], (i == 7 || i == 8) ? 0 : 1) << i;
  EXPECT_EQ(dev->CamLossStatus(nullptr), 0u);

  // Closed: the poller keeps running but reads nothing.
  EXPECT_EQ(dev->DrvHanClose(), kClosed);
  int reads = board->RegisterReads();
  clock.Advance(1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(board->RegisterReads(), reads);
}

TEST_F(ZepTest, LogFollowsTheRegistry) {
  const char* key = "HKEY_LOCAL_MACHINE\\Software\\VelMaRSystem\\ZEPLT";
  std::string seen;
  auto sink = [&](const std::string& s) { seen += s; };
  { CErrorLog log(sink); }
  EXPECT_NE(seen.find("CErrorLog::CErrorLog()=>VELMAR_SUBKEY : "), std::string::npos);
  EXPECT_NE(seen.find("LOG FILE SAVE SKIP"), std::string::npos);

  seen.clear();
  ASSERT_TRUE(RegistrySetDword(key, "LOG_FILE_ENABLE", 0));
  ASSERT_TRUE(RegistrySetString(key, "LOG_FILE_NAME", "C:\\zep.log"));
  { CErrorLog log(sink); log.Write("GetVersion()"); }
  EXPECT_NE(seen.find("LOG_FILE_ENABLE IS 0=>SUCCESS"), std::string::npos);
  // Drive C of the registry's file name lies under the temporary root, so no real drive is
  // written.
  auto file = root.path() / "drives" / "C" / "zep.log";
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_TRUE(RegistrySetDword(key, "LOG_FILE_ENABLE", 1));
  {
    // The inner scope destroys the log before the file is read back.
    CErrorLog log(sink);
    ASSERT_TRUE(log.Enabled());
    log.Write("BDOpen(%X,%X)", 0u, 0x2Au);
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The whole file must match, so it holds this one entry and none of the constructor's messages.
  // The arguments are printed in hexadecimal, 0x2A as 2A.
  EXPECT_TRUE(std::regex_match(text.str(), std::regex(R"(\d\d-\d\d:\d\d:\d\d:\d\d:\d\d\d: BDOpen\(0,2A\) \r\n)")))
      << text.str();
}

TEST(ZepProcess, MissingBoardAnswers31) {
  // The driver is there, the board is not.
  dvr::testing::ScopedMachineRoot root;
  uint32_t values[2] = {};
  {
    sim::SimZepDriver driver(nullptr);
    // The exported functions use a driver set for the whole process. It is a local here, so it
    // must be unset before the scope ends or a dangling pointer would remain.
    UseZepDriver(&driver);
    EXPECT_EQ(ZEP16Lite_dw_VeLTBDSearch(values), kNoBoard);
    EXPECT_EQ(values[1], 0xFFFFFFFFu);
    UseZepDriver(nullptr);
  }
  EXPECT_EQ(ZEP16Lite_dw_VeLTBDSearch(values), kNoDriver);  // no driver either
}

}  // namespace
}  // namespace dvr::zep
