// The audio board library on the simulated card: a camera's tone recorded
// into its box files, read back by sox and ffprobe.
#include <gtest/gtest.h>

#include <cstdlib>

#include "VELMAR2A/audio_board.h"
#include "adc16lib/adda_exports.h"
#include "adda/adda_card.h"
#include "audio_channels.h"
#include "audio_fixture.h"

namespace dvr::audio {
namespace {

using namespace dvr::audio::testing;
namespace fs = std::filesystem;

// A 500 Hz tone passes through driver, board library and channel into a box file, whose index,
// size and sound are then checked.
TEST(BoardRecordingTest, ToneOnTheSimulatedCardBecomesAPlainWaveFile) {
  TempDir dir;
  DirectoryStorePaths paths{dir.path()};
  VirtualClock clock;
  auto scenario = std::make_shared<sim::Scenario>();
  scenario->SetOrigin(0);
  auto card = std::make_shared<sim::AddaCard>(clock, scenario);
  sim::SimAddaDriver driver{{card}};
  // The driver is installed globally before the board object is built, and taken out again after
  // the channels have stopped, since it is a local of this test.
  adda::UseAddaDriver(&driver);
  card->SetSource(6, sim::AudioSource{sim::AudioSource::Kind::kTone, 500, 0.5, ""});
  varo::CAudioBoard board{std::make_unique<varo::CVaroLog>("")};
  VaroBoardPort port(board);
  RecordingHost host;
  CAudioChannel::Services s{clock, host, paths, &port, nullptr, nullptr, {}};
  s.freeBytes = [](const fs::path&) { return std::optional<uint64_t>(1ull << 40); };
  {
    CAudioChannels audio(s);
    AudioStart setup;
    setup.cameras[6] = {true, 0, 0};
    // Moves the clock 5 ms per 200 real microseconds, so several blocks of audio take well under
    // their real playing time.
    Advancer advancer(clock, 5, 200);
    ASSERT_TRUE(audio.Start(setup));
    ASSERT_TRUE(audio.running());
    uint8_t numbers[16] = {};
    bool present[16];
    audio.OnBoxOpened('D', 3, numbers, present);
    audio.SetRecording(6);
    audio.SetLevelDetection(6);
    // Six live blocks are awaited but five index entries suffice below, which leaves room for a
    // block that is not yet in the file.
    ASSERT_TRUE(host.WaitLive(6));
    audio.CloseIndexFiles();
    audio.Stop();
  }
  adda::UseAddaDriver(nullptr);

  fs::path base = dir.path() / "drives/D/Imagebox/00003";
  auto inx = ReadFile(base / "A0000306000.INX");
  EXPECT_EQ(inx, ReadFile(base / "A0000306000.IDM"));
  AudioIdxHeader h = HeaderOf(inx);
  ASSERT_GE(h.blocks, 5u);
  EXPECT_EQ(h.channel, 6);
  // A 32-byte header is followed by 26 bytes per block; five blocks make 162 bytes.
  EXPECT_EQ(inx.size(), 32u + 26u * h.blocks);
  for (uint32_t k = 0; k < h.blocks; ++k) {
    EXPECT_EQ(EntryOf(inx, k).length, 3968u);
    // Offsets count from the first audio byte, not from the start of the file, which has 56 bytes
    // ahead of it.
    EXPECT_EQ(EntryOf(inx, k).offset, 3968u * k);
  }
  const std::string wav = (base / "A0000306000.BOX").string();
  EXPECT_EQ(fs::file_size(wav), 56u + 3968u * h.blocks);
  {
    std::lock_guard<std::mutex> g(host.mu);
    EXPECT_TRUE(host.levels.at(0));  // threshold 0: the tone is loud
  }
  if (HaveTool("sox")) {
    EXPECT_EQ(ToolOutput("soxi -r " + wav), "8000\n");
    EXPECT_EQ(ToolOutput("soxi -b " + wav), "8\n");
    // sox writes its statistics to stderr, hence the redirection.
    std::string stat = ToolOutput("sox " + wav + " -n stat 2>&1");
    double peak = 0, freq = 0;
    // sscanf matches from the start of its input, so the text is first cut at the wanted label.
    std::sscanf(stat.substr(stat.find("Maximum amplitude:")).c_str(), "Maximum amplitude: %lf", &peak);
    std::sscanf(stat.substr(stat.find("Rough   frequency:")).c_str(), "Rough   frequency: %lf", &freq);
    EXPECT_NEAR(peak, 0.5, 0.05) << stat;
    EXPECT_NEAR(freq, 500, 50) << stat;
  }
  if (HaveTool("ffprobe")) {
    EXPECT_EQ(ToolOutput("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " + wav),
              "pcm_u8,8000,1\n");
  }
}

}  // namespace
}  // namespace dvr::audio
