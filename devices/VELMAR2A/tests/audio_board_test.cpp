/*
 * Drives CAudioBoard over a simulated card and checks levels, registers, positions, log text and
 * the registry switches. Board calls reach the card through the process-wide ADDA functions, so
 * each test installs its driver first and withdraws it afterwards. Time is virtual and the
 * position calls block until the card has moved on, so they run on a second thread while the test
 * advances the clock.
 */
#include "VELMAR2A/audio_board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "adc16lib/adda_exports.h"
#include "adda/adda_card.h"
#include "drives/test_root.h"
#include "registry/registry.h"
#include "testing/tool_output.h"

namespace dvr::varo {
namespace {

using sim::AudioSource;

// Must match the key that the log class reads, which is a separate constant.
constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\Software\\VELMARSYSTEM\\VARO";

// Member order matters: log_path needs root, card needs clock and scenario, and driver needs card.
// The board gets a log with a fixed path, so these tests do not depend on the registry.
class AudioBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scenario->SetOrigin(0);
    adda::UseAddaDriver(&driver);
  }
  void TearDown() override {
    // Ends the library while its driver is still installed. The result is ignored, since a test
    // may already have closed the board.
    ADDA_End();
    adda::UseAddaDriver(nullptr);
  }

  // Runs a call that waits on DMA channel `dma_channel` (0-15 D/A, 16-31 A/D),
  // moving time only while it waits, so no half passes before its wait begins.
  template <typename F>
  auto Advancing(int dma_channel, F fn) {
    auto f = std::async(std::launch::async, fn);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (f.wait_for(std::chrono::microseconds(200)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until) {
      // The clock moves in small steps and only while a waiter is registered; otherwise a half
      // could pass before the call on the other thread starts to wait.
      if (card->Waiters(dma_channel) > 0) clock.Advance(5);
    }
    return f.get();
  }

  // Binary mode keeps the \r\n line ends for exact comparison. A file that doesn't exist reads as
  // an empty string, which is how a test sees that nothing was logged.
  std::string ReadLog() {
    std::ifstream in(log_path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  dvr::testing::ScopedMachineRoot root;
  std::string log_path = (root.path() / "varo.log").string();
  VirtualClock clock;
  std::shared_ptr<sim::Scenario> scenario = std::make_shared<sim::Scenario>();
  std::shared_ptr<sim::AddaCard> card = std::make_shared<sim::AddaCard>(clock, scenario);
  sim::SimAddaDriver driver{{card}};
  CAudioBoard board{std::make_unique<CVaroLog>(log_path)};
};

TEST_F(AudioBoardTest, LevelsBecomeAttenuationsAndInputBitsAreMasked) {
  ASSERT_EQ(board.OpenBoard(), 1);
  // The expected value is 31 - level. A/D channels sit at 16 and up in DMA numbering, and the & 15
  // below turns 19 back into board channel 3.
  struct Case {
    int (CAudioBoard::*set)(uint32_t, uint32_t);
    int dma_channel;
    uint32_t level, sent;
  } cases[] = {
      {&CAudioBoard::SetCaptureVolume, 16 + 3, 31, 0},
      {&CAudioBoard::SetCaptureVolume, 16 + 3, 0, 31},
      {&CAudioBoard::SetPlayVolume, 5, 20, 11},
  };
  for (const Case& c : cases) {
    ASSERT_EQ((board.*c.set)(uint32_t(c.dma_channel & 15), c.level), 1);
    EXPECT_EQ(card->Level(c.dma_channel), c.sent);
  }
  ASSERT_EQ(board.SetLiveVolume(2, 31), 1);
  // The mask keeps bits 0 to 3 and 16 to 20. Channel 2 with attenuation 0 must leave just 2.
  EXPECT_EQ(card->Register(0x808) & 0x1F000F, 2u);
  ASSERT_EQ(board.SetInputStatus(0x12345), 1);
  EXPECT_EQ(card->Register(0x80C), 0x2345u);
  EXPECT_EQ(ReadLog(), "");  // nothing failed
}

TEST_F(AudioBoardTest, CapturePositionTestsThePeakAgainstTheThreshold) {
  ASSERT_EQ(board.OpenBoard(), 1);
  card->SetSource(2, AudioSource{AudioSource::Kind::kTone, 500, 0.5, ""});  // peak about 127
  int32_t thresholds[16] = {};
  thresholds[2] = 100;
  thresholds[3] = 200;
  board.SetBoard(0, thresholds);
  struct Case {
    uint32_t channel;
    int want;
  } cases[] = {{2, 1}, {3, 0}, {9, 1}};  // loud enough, too quiet, silent with threshold 0
  for (const Case& c : cases) {
    ASSERT_EQ(board.SetCaptureInit(c.channel, 0x20000000, 0x3E00, 8000), 1);
    int32_t pos = 0;
    EXPECT_EQ(Advancing(16 + int(c.channel), [&] { return board.GetCapturePosition(c.channel, &pos); }), c.want)
        << c.channel;
    EXPECT_EQ(pos, 1) << "the position is delivered either way";
    ASSERT_EQ(board.SetCaptureStop(c.channel), 1);
  }
  // 0.9 of full scale is a peak of about 230, now above channel 3's threshold of 200.
  card->SetSource(3, AudioSource{AudioSource::Kind::kTone, 500, 0.9, ""});
  int32_t flags[16];
  ASSERT_EQ(board.GetLoss(flags), 1);  // flag 1: sound present
  EXPECT_EQ(flags[2], 1);
  EXPECT_EQ(flags[3], 1);
  // Without a source channel 2 falls below its threshold of 100. Channel 9 stays flagged in
  // silence because its threshold is 0.
  card->SetSource(2, std::nullopt);
  ASSERT_EQ(board.GetLoss(flags), 1);
  EXPECT_EQ(flags[2], 0);
  EXPECT_EQ(flags[3], 1);
  EXPECT_EQ(flags[9], 1);
}

TEST_F(AudioBoardTest, FailuresAreLoggedWithTheCardCode) {
  ASSERT_EQ(board.OpenBoard(), 1);
  EXPECT_EQ(board.SetCaptureStop(4), 0);  // not running
  uint8_t* buf = nullptr;
  // 16 is the first number past the valid channels 0 to 15.
  EXPECT_EQ(board.SetPlayBuffer(16, &buf), 0);
  int32_t pos = 0;
  EXPECT_EQ(board.GetCapturePosition(40, &pos), 0);
  // The null list leaves the thresholds as they are; only the card number changes, to one the
  // driver doesn't have.
  board.SetBoard(3, nullptr);  // no such card
  EXPECT_EQ(board.SetPlayStop(0), 0);
  EXPECT_EQ(board.SetInputStatus(1), 0);
  // Matches the time stamp: month-day, then hour, minute, second and milliseconds.
  const std::string prefix = R"(\d\d-\d\d:\d\d:\d\d:\d\d:\d\d\d:)";
  // The lines are joined into one pattern that must match the entire log, so a missing, extra or
  // misplaced line fails. The failed play stop adds one line only, as its code has no name.
  // Messages serve as regular expressions, so one with special characters would need escaping.
  std::string want;
  for (const char* line :
       {"VARO BOARD NOT FOUND => CAPTURE STOP FAIL", "CAP_CARD_CHANNEL_OVERFLOW",
        "VARO BOARD NOT FOUND => GET PLAY BUFFER FAIL", "CAP_CARD_CHANNEL_OVERFLOW",
        "VARO BOARD NOT FOUND => GET CAPTURE OVERLAP POSITION FAIL", "CAP_CARD_CHANNEL_OVERFLOW",
        "VARO BOARD NOT FOUND => PLAY DATA STOP FAIL", "INPUT LINE STATUS WRITE FAIL",
        "CAP_BASE_NO_HANDLE"})
    want += prefix + line + "\r\n";
  EXPECT_TRUE(std::regex_match(ReadLog(), std::regex(want))) << ReadLog();
  EXPECT_EQ(board.CloseBoard(), 1);
  EXPECT_EQ(board.CloseBoard(), 0);  // already closed
}

TEST_F(AudioBoardTest, MissingBoardAndTheRegistrySwitches) {
  sim::SimAddaDriver none{{}};
  adda::UseAddaDriver(&none);
  EXPECT_EQ(board.OpenBoard(), 0);
  EXPECT_NE(ReadLog().find("VARO BOARD NOT FOUND => BOARD INITIAL FAIL\r\n"), std::string::npos);

  // Enable present but 0: no log file at all.
  std::string other = (root.path() / "other.log").string();
  ASSERT_TRUE(RegistrySetDword(kKey, "LOG_FILE_ENABLE", 0));
  ASSERT_TRUE(RegistrySetString(kKey, "LOG_FILE_NAME", other));
  // The settings are read when the log is constructed, so they are written first and each setting
  // gets a new board.
  CAudioBoard quiet{std::make_unique<CVaroLog>()};
  EXPECT_EQ(quiet.OpenBoard(), 0);
  EXPECT_FALSE(std::filesystem::exists(other));

  // Enabled, with a drive path mapped into the machine root.
  ASSERT_TRUE(RegistrySetDword(kKey, "LOG_FILE_ENABLE", 1));
  ASSERT_TRUE(RegistrySetString(kKey, "LOG_FILE_NAME", "C:\\varo.log"));
  CAudioBoard loud{std::make_unique<CVaroLog>()};
  EXPECT_EQ(loud.OpenBoard(), 0);
  std::ifstream in(root.path() / "drives" / "C" / "varo.log");
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find("BOARD INITIAL FAIL"), std::string::npos);
}

// Capture and playback of all 16 channels at each of the four rates, with the
// buffer sizes the recorder and the search program use.
TEST_F(AudioBoardTest, SixteenChannelsAtTheFourRates) {
  ASSERT_EQ(board.OpenBoard(), 1);
  auto dir = root.path() / "play";
  std::filesystem::create_directories(dir);
  // Every channel gets its own tone, from 300 for channel 0 to 1050 for channel 15, all at a
  // quarter of full scale.
  for (int ch = 0; ch < 16; ++ch)
    card->SetSource(ch, AudioSource{AudioSource::Kind::kTone, 300.0 + 50 * ch, 0.25, ""});
  struct Rate {
    uint32_t rate, size;
  } rates[] = {{8000, 0x3E00}, {11025, 0x5600}, {22050, 0xAC00}, {44100, 0xFE00}};
  for (const Rate& r : rates) {
    std::string sinks[2];
    // Only the first and last channels, 0 and 15, are recorded to files.
    for (int i = 0; i < 2; ++i) {
      sinks[i] = (dir / ("play" + std::to_string(r.rate) + "_" + std::to_string(i * 15) + ".wav")).string();
      ASSERT_TRUE(card->SetPlaybackSink(i * 15, sinks[i]));
    }
    for (uint32_t ch = 0; ch < 16; ++ch) {
      uint8_t* play = nullptr;
      ASSERT_EQ(board.SetPlayBuffer(ch, &play), 1);
      // The pattern is shifted by the channel number, so no two channels play the same bytes. It
      // is written before playback starts.
      for (uint32_t i = 0; i < r.size; ++i) play[i] = uint8_t(i * 7 + ch);
      uint8_t* buf = nullptr;
      ASSERT_EQ(board.SetCaptureBuffer(ch, &buf), 1);
      ASSERT_EQ(board.SetCaptureInit(ch, 0x20000000, r.size, r.rate), 1) << r.rate << " " << ch;
      // The card need not hit a rate exactly; 1% is allowed, about 110 at 11025.
      EXPECT_NEAR(card->Rate(16 + int(ch)), r.rate, r.rate * 0.01);
      ASSERT_EQ(board.SetPlayStart(ch, r.size, r.rate), 1) << r.rate << " " << ch;
      EXPECT_NEAR(card->Rate(int(ch)), r.rate, r.rate * 0.01);
    }
    for (uint32_t ch : {0u, 15u}) {
      int32_t pos = 0;
      // The result is 1 for any signal, since this test sets no thresholds and they start at 0.
      // Either half is accepted, because waiting on one channel also moves the time for the
      // others.
      EXPECT_EQ(Advancing(16 + int(ch), [&] { return board.GetCapturePosition(ch, &pos); }), 1);
      EXPECT_TRUE(pos == 1 || pos == 2);
      EXPECT_EQ(Advancing(int(ch), [&] { return board.SetPlayPosition(ch, &pos); }), 1);
      EXPECT_TRUE(pos == 1 || pos == 2);
    }
    for (uint32_t ch = 0; ch < 16; ++ch) {
      uint32_t peak = 0;
      ASSERT_EQ(ADDA_GetAdcPeak(0, ch, &peak), 0u);
      // A quarter of full scale is 0.25 * 32767 / 128, about 64.
      EXPECT_NEAR(double(peak), 0.25 * 32767 / 128, 2) << ch;
      // Holds for channels nobody waited on too, as they all run on the same clock.
      EXPECT_GE(card->HalvesDone(int(ch)), 1u) << ch;
      ASSERT_EQ(board.SetCaptureStop(ch), 1);
      ASSERT_EQ(board.SetPlayStop(ch), 1);
    }

    // Without the tool only the file check is skipped; the card checks above have already run for
    // this rate.
    if (!dvr::testing::HaveTool("soxi")) continue;
    for (const std::string& sink : sinks) {
      int status = -1;
      std::istringstream out(dvr::testing::ToolOutput("soxi -r '" + sink + "' && soxi -s '" + sink + "'", &status));
      long rate = 0, samples = 0;
      out >> rate >> samples;
      EXPECT_EQ(status, 0) << sink;
      EXPECT_EQ(rate, long(r.rate)) << sink;
      // Half the buffer is size / 2 bytes, and at two bytes a sample that is size / 4: 3968
      // samples for 0x3E00.
      EXPECT_GE(samples, long(r.size / 4)) << sink;  // at least the half waited for
    }
  }
}

}  // namespace
}  // namespace dvr::varo
