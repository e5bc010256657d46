// The hardware unit: the simulated devices from the simulated-hardware
// settings, installed into the device libraries, and the machine the
// libraries see with nothing installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DioBox/diobox_exports.h"
#include "VelMaR2D.h"
#include "VelMaRDLL/zep_exports.h"
#include "adc16lib/adda_exports.h"
#include "adda/adda_card.h"
#include "board_ids.h"
#include "board/director_factory.h"
#include "drives/test_root.h"
#include "hardware/machine_hardware.h"
#include "hardware/simulated_machine.h"
#include "picture.h"
#include "scenario/scenario.h"

namespace dvr::hardware {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for the test's scope.
class ScopedEnvironment {
 public:
  // Only the name pointers are kept, so the names must outlive this object, as string literals do;
  // setenv copies the values.
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (auto [name, value] : values) {
      names_.push_back(name);
      ::setenv(name, value, 1);
    }
  }
  ~ScopedEnvironment() {
    // The variables are removed, not set back to a value they had before.
    for (const char* name : names_) ::unsetenv(name);
  }

 private:
  std::vector<const char*> names_;
};

TEST(SimulatedSettings, ComeFromTheEnvironment) {
  {
    ScopedEnvironment env({{"DVR_SIM_PCI_BOARDS", "ZAR8n16,NOSUCH,TORVA50"},
                           {"DVR_SIM_TVOUT", "1"},
                           {"DVR_SIM_ADDA_PLAYBACK", "/tmp/playback"},
                           {"DVR_SCENARIO", "/tmp/scenario.txt"}});
    const SimulatedSettings s = SimulatedSettingsFromEnvironment();
    // The unknown middle name is dropped and the other two keep their order, which is the slot
    // order.
    EXPECT_EQ(s.pciBoards, (std::vector<uint32_t>{velmar2d::kZar8n16, velmar2d::kTorva50}));
    EXPECT_TRUE(s.tvOut);
    EXPECT_EQ(s.addaPlayback, "/tmp/playback");
    EXPECT_EQ(s.scenarioFile, "/tmp/scenario.txt");
  }
  // The first block has ended and removed its variables, so apart from this one the defaults are
  // what is read.
  ScopedEnvironment env({{"DVR_SIM_TVOUT", "yes"}});  // only "1" fits the board
  const SimulatedSettings s = SimulatedSettingsFromEnvironment();
  EXPECT_EQ(s.pciBoards, (std::vector<uint32_t>{velmar2d::kTorva100}));
  EXPECT_FALSE(s.tvOut);
  EXPECT_EQ(s.addaPlayback, "");
  EXPECT_EQ(s.scenarioFile, "");
}

// Loads the same good first line twice, the second time followed by a line that does not parse.
TEST(SimulatedSettings, ScenarioFileLoadsOrIsReportedAndLeftEmpty) {
  const std::string path = ::testing::TempDir() + "/scenario_env.txt";
  {
    std::ofstream f(path);
    f << "at 0 camera 2 signal lost\n";
  }
  std::string error;
  EXPECT_FALSE(LoadScenario(path, &error)->SignalPresent(2, 10));
  // A successful load leaves the message alone, so the same string can serve the failing load
  // below.
  EXPECT_EQ(error, "");

  {
    std::ofstream f(path);
    f << "at 0 camera 2 signal lost\nat 1 camera 2 motion\n";
  }
  EXPECT_TRUE(LoadScenario(path, &error)->SignalPresent(2, 10));
  EXPECT_NE(error.find("scenario line 2:"), std::string::npos);
  std::remove(path.c_str());
}

// What a program sees before its hardware is installed: a machine without
// capture boards, overlay board, I/O box or A/D-D/A card.
TEST(MachineHardware, NothingInstalledIsAMachineWithoutTheDevices) {
  dvr::testing::ScopedMachineRoot root;
  // The count starts at 7 so that the 0 expected below proves the search wrote it.
  uint32_t found[17] = {7};
  EXPECT_EQ(TORVA100_dw_VeLTBDSearch(found), 31u);
  EXPECT_EQ(found[0], 0u);
  uint32_t values[2] = {};
  // Nothing is installed, so the driver itself is missing. An installed machine without the board
  // answers kNoBoard instead, as the TV-out test shows.
  EXPECT_EQ(ZEP16Lite_dw_VeLTBDSearch(values), zep::kNoDriver);
  EXPECT_EQ(dw_OpenDioBox(), dio::kNoBox);
  EXPECT_EQ(ADDA_Init(), 1u);
  board::ResetBoardLayerForTest(nullptr);
  EXPECT_FALSE(board::CreateDirector().ok());
  // Resets once more so that the failed search is not left behind for the next test.
  board::ResetBoardLayerForTest(nullptr);
}

// The program path: the boards the settings name, on real time, through the
// board layer and the capture board library.
TEST(MachineHardware, BoardsFromTheEnvironmentCaptureOnRealTime) {
  dvr::testing::ScopedMachineRoot root;
  ScopedEnvironment env({{"DVR_SIM_PCI_BOARDS", "ZAR8n16,TORVA50"}});
  // The null scenario becomes an empty one. On the real clock the test does not have to step the
  // boards itself.
  SimulatedMachine machine(RealClock(), SimulatedSettingsFromEnvironment(), nullptr);
  machine.Install();
  uint32_t found[17] = {};
  // The search goes through one family's function but reports both boards: the count first, then
  // the models in slot order.
  ASSERT_EQ(TORVA50_dw_VeLTBDSearch(found), 0u);
  EXPECT_EQ(found[0], 2u);
  EXPECT_EQ(found[1], static_cast<uint32_t>(velmar2d::kZar8n16));
  EXPECT_EQ(found[2], static_cast<uint32_t>(velmar2d::kTorva50));
  std::vector<uint32_t> formats(16, 0);
  // Entry 3 is the camera counted from 0. Format 2 gives the 704 x 240 picture checked below, and
  // the other entries stay 0.
  formats[3] = 2;
  uint32_t detail[10];
  ASSERT_EQ(ZAR8n16_dw_VeLTBDDetailInfo(0, detail), 0u);
  ASSERT_EQ(ZAR8n16_dw_BoardOpen(1, 0, formats.data()), 0u);
  ASSERT_EQ(ZAR8n16_dw_BoardInit(), 0u);
  ASSERT_EQ(ZAR8n16_dw_CaptureVideoTransferON(), 0u);
  uint8_t* picture = nullptr;
  uint32_t w = 0, h = 0, stamp = 0;
  // Camera 3 is the only one given a format, so it is the one to wait for.
  ASSERT_EQ(ZAR8n16_dw_LockWait4GetImageAddrEx(3, &picture, &w, &h, &stamp), 0u);
  EXPECT_EQ(w, 704u);
  EXPECT_EQ(h, 240u);
  const auto read = sim::ReadFrameStamp(picture, static_cast<int>(w), static_cast<int>(h));
  ASSERT_TRUE(read);
  // The stamp counts cameras from 1, so camera 3 reads as 4.
  EXPECT_EQ(read->camera, 4);
  // The picture is given back only after its stamp has been read, and the board is closed before
  // the board layer opens the same libraries.
  ZAR8n16_no_UnLockWait4GetImageAddr(3);
  ZAR8n16_no_BoardClose();

  // The board layer over the same libraries finds the first board.
  board::ResetBoardLayerForTest(nullptr);
  EXPECT_EQ(board::GetBoardType(), static_cast<uint32_t>(velmar2d::kZar8n16));
  EXPECT_TRUE(board::CreateDirector().ok());
  // Uninstalls before the reset; the destructor's own Uninstall then finds nothing to do.
  machine.Uninstall();
  board::ResetBoardLayerForTest(nullptr);
}

TEST(MachineHardware, TvOutBoardFittedOnlyWhenAsked) {
  dvr::testing::ScopedMachineRoot root;
  for (bool fitted : {false, true}) {
    SimulatedSettings settings;
    settings.tvOut = fitted;
    // Each pass has its own machine, whose destructor takes the hooks out, so the second pass does
    // not see the first one's devices.
    SimulatedMachine machine(RealClock(), settings, nullptr);
    machine.Install();
    uint32_t values[2] = {};
    EXPECT_EQ(ZEP16Lite_dw_VeLTBDSearch(values), fitted ? zep::kFound : zep::kNoBoard);
    EXPECT_EQ(machine.overlayBoard() != nullptr, fitted);
  }
}

TEST(MachineHardware, CardKeepsPlaybackWhenAsked) {
  // The process number keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::path(::testing::TempDir()) / ("adda_playback_" + std::to_string(getpid()));
  fs::create_directories(dir);
  ScopedEnvironment env({{"DVR_SIM_ADDA_PLAYBACK", dir.c_str()}});
  SimulatedMachine machine(RealClock(), SimulatedSettingsFromEnvironment(), nullptr);
  // The card is driven directly, so this test needs no Install.
  sim::AddaCard& card = machine.addaCard();
  // The ring size goes into the upper half as a count less one: 64 / 4 = 16, stored as 15.
  uint32_t w[3] = {2, 0, ((64 / 4 - 1) << 16)};  // D/A channel 2, 64-byte ring
  card.IoControl(adda::kIoctlDmaStart, w);
  // The channel sits at bit 16, so channel 2 adds 0x20000; the later write names the same channel
  // in the same place.
  card.WriteRegister(0x904, (2u << 16) | 1041 | 0xA0008000u | 0x200000u);
  // Real time has to pass here, because the card plays by the real clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  card.WriteRegister(0x904, 0x80000000u | 2u << 16);
  // A plain WAV header takes 44 bytes, so this asks for more than 100 bytes of sound after it.
  EXPECT_GT(fs::file_size(dir / "adda-dac2.wav"), 44u + 100u);
  fs::remove_all(dir);
}

TEST(MachineHardware, AudioSourcesFollowTheSettingsSource) {
  // The null sound setting keeps the test independent of a sound card in the machine it runs on.
  ScopedEnvironment env({{"DVR_SOUND", "null"}});
  AudioSources board = OpenAudioSources(RealClock(), 0);
  EXPECT_NE(board.board, nullptr);
  EXPECT_EQ(board.sound, nullptr);
  EXPECT_EQ(board.mixer, nullptr);
  // Source 1 stands for every source other than 0. The two results are opposites: either the board
  // is set, or the sound card and mixer are.
  AudioSources card = OpenAudioSources(RealClock(), 1);
  EXPECT_EQ(card.board, nullptr);
  EXPECT_NE(card.sound, nullptr);
  EXPECT_NE(card.mixer, nullptr);
}

}  // namespace
}  // namespace dvr::hardware
