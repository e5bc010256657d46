/*
 * Runs CAudioChannels through a full session on a scripted board and a temporary store: start, box
 * opening, recording, volume changes, stop. The board logs the calls it gets as text, so the
 * checks compare what was asked of the channels with what reached the hardware. A second run
 * starts with a board that fails to open.
 */
#include "audio_channels.h"

#include <gtest/gtest.h>

#include "audio_fixture.h"

namespace dvr::audio {
namespace {

using namespace dvr::audio::testing;

class ChannelsTest : public ::testing::Test {
 protected:
  CAudioChannel::Services Services() {
    CAudioChannel::Services s{clock, host, paths, &board, nullptr, nullptr, {}};
    // A fixed 1 TiB of free space keeps the result independent of the disk the test runs on.
    s.freeBytes = [](const std::filesystem::path&) { return std::optional<uint64_t>(1ull << 40); };
    return s;
  }
  // Order matters: paths is built from dir, and the advancer's thread is joined before the clock
  // it moves is destroyed.
  TempDir dir;
  DirectoryStorePaths paths{dir.path()};
  VirtualClock clock;
  Advancer advancer{clock};
  RecordingHost host;
  ScriptedBoard board;
};

TEST_F(ChannelsTest, EngineSideOfTheChannels) {
  CAudioChannels audio(Services());
  AudioStart setup;
  setup.cameras[2] = {true, 1, 30};
  // The second field picks the rate (3 gives the 44100 checked below), the third is the level
  // threshold handed to the board.
  setup.cameras[5] = {true, 3, 200};
  ASSERT_TRUE(audio.Start(setup));
  EXPECT_TRUE(audio.running());
  EXPECT_TRUE(audio.HasChannel(2));
  EXPECT_FALSE(audio.HasChannel(3));
  EXPECT_EQ(audio.channel(5)->rate(), 44100u);
  EXPECT_EQ(board.thresholds[2], 30);
  EXPECT_TRUE(audio.channel(2)->capturing());

  uint8_t numbers[16] = {};
  numbers[2] = 4;
  // Camera 3 gets a number but has no channel, so its present flag must come back false.
  numbers[3] = 9;
  bool present[16];
  audio.OnBoxOpened('D', 40, numbers, present);
  EXPECT_TRUE(present[2]);
  EXPECT_FALSE(present[3]);
  // The name joins box 00040, camera 02 and file number 004.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "drives/D/Imagebox/00040/A0004002004.BOX"));
  audio.SetRecording(2);
  EXPECT_TRUE(audio.channel(2)->recording());
  EXPECT_FALSE(audio.channel(5)->recording());
  uint8_t collected[16] = {};
  // A camera without a channel keeps what the caller had there, while camera 2 reports its next
  // number, 4 + 1 = 5.
  collected[3] = 77;
  audio.CollectAudioFileNumbers(collected);
  EXPECT_EQ(collected[2], 5);
  EXPECT_EQ(collected[5], 1);
  EXPECT_EQ(collected[3], 77);

  // Values reach the channel only when they change.
  audio.SetLiveStatus(2, true);
  audio.SetLiveStatus(2, true);
  audio.SetLiveVolume(2, 22);  // unchanged from the start value
  audio.SetLiveVolume(2, 25);
  audio.SetCaptureVolume(5, 30);  // the board takes at most 23
  int live_status = 0;
  bool live25 = false, capture23 = false;
  for (const auto& c : board.Calls()) {
    live_status += c == "LiveStatus 1";
    live25 |= c == "LiveVolume 2 25";
    capture23 |= c == "CaptureVolume 5 23";
  }
  EXPECT_EQ(live_status, 1);
  EXPECT_TRUE(live25);
  EXPECT_TRUE(capture23);
  EXPECT_EQ(audio.LiveVolume(2), 25);
  // The requested 30 is remembered although the board was given 23.
  EXPECT_EQ(audio.CaptureVolume(5), 30);

  std::vector<std::pair<int, int>> reported;
  audio.Stop([&](int camera, uint8_t number) { reported.emplace_back(camera, number); });
  // Camera 2's set held nothing and gives its number back.
  EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{2, 4}, {5, 0}}));
  auto calls = board.Calls();
  EXPECT_EQ(calls[calls.size() - 2], "LiveStatus 0");
  EXPECT_EQ(calls.back(), "CloseBoard");
}

TEST_F(ChannelsTest, MissingBoardRunsWithoutAudio) {
  board.openResult = 0;
  CAudioChannels audio(Services());
  AudioStart setup;
  setup.cameras[0].on = true;
  EXPECT_TRUE(audio.Start(setup));
  EXPECT_FALSE(audio.running());
  EXPECT_FALSE(audio.HasChannel(0));
  bool present[16];
  uint8_t numbers[16] = {};
  audio.OnBoxOpened('C', 1, numbers, present);
  EXPECT_FALSE(present[0]);
  audio.Stop();
  // OpenBoard is not logged, so an empty list means nothing followed the failed open, not even
  // CloseBoard.
  EXPECT_TRUE(board.Calls().empty());
}

}  // namespace
}  // namespace dvr::audio
