// The sound during playback over a fake output: where it plays and where it
// never does, the restarts after four panes and after a pause, the hand-over
// to the next file set when a clip ends (timed in milliseconds across a
// minute), the sync check the pacing reads, and hostile or empty indexes.
#include "audio_road.h"
#include "sound_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <fstream>

namespace dvr::search {
namespace {

namespace fs = std::filesystem;
using testing::FakePlayer;

SYSTEMTIME T(int h, int m, int s, int ms = 0) {
  return SYSTEMTIME{2024, 5, 0, 14, uint16_t(h), uint16_t(m), uint16_t(s), uint16_t(ms)};
}

constexpr int kCamera = 2;
const BoxListEntry kBox = MakeBoxListEntry('D', 7);

class AudioRoadTest : public ::testing::Test {
 protected:
  static fs::path MakeRoot() {
    std::string tmpl = (fs::temp_directory_path() / "dvr-audio-road-XXXXXX").string();
    return ::mkdtemp(tmpl.data());
  }
  void SetUp() override { fs::create_directories(paths.Map("D:\\Imagebox\\00007")); }
  void TearDown() override { fs::remove_all(root); }

  fs::path File(int file_set, const char* ext) {
    return paths.Map(audio::AudioFileName("D:\\Imagebox\\00007", 7, kCamera, uint32_t(file_set), ext));
  }
  // An index of one-second blocks of 8000 bytes from `first`, and its data file.
  void WriteSet(int file_set, const SYSTEMTIME& first, int blocks, uint32_t claimed = UINT32_MAX) {
    testing::WriteSoundSet(File(file_set, "INX"), File(file_set, "BOX"), first, blocks, kCamera, claimed);
  }
  AudioFrame Frame(const SYSTEMTIME& t, int mode = 5) const {
    AudioFrame f;
    f.mode = mode;
    f.camera = kCamera;
    f.time = t;
    f.box = kBox;
    f.fileSets = fileSets;
    f.boxStart = T(9, 0, 0);
    f.boxEnd = T(13, 0, 0);
    return f;
  }
  // Frame loading: the steps before and after the read.
  bool Load(const AudioFrame& f) {
    road.BeforeFrame(f);
    return road.AfterFrame(f);
  }

  fs::path root = MakeRoot();
  DirectoryStorePaths paths{root};
  FakePlayer player;
  CAudioRoad road{&player, paths};
  uint8_t fileSets = 1;
};

TEST_F(AudioRoadTest, SinglePaneAtRecordedSpeedPlaysOnceFromTheCoveringBlockWithItsVolume) {
  WriteSet(0, T(10, 0, 0), 5);
  for (int ms = 1500; ms < 2000; ms += 100) EXPECT_TRUE(Load(Frame(T(10, 0, 1, ms - 1000))));
  EXPECT_EQ(player.Count("clip 0"), 1);
  EXPECT_EQ(player.Count("play"), 1);
  EXPECT_EQ(player.LastSeek(), "seek 8000");  // the block of 10:00:01-02
  EXPECT_EQ(player.Count("volume 2"), 1);
  EXPECT_EQ(road.state(), 3);
  EXPECT_TRUE(road.audioOn());
  EXPECT_TRUE(road.inStep());
  // The output's service tick polls the clip.
  road.Tick(true, 0);
  EXPECT_EQ(player.Count("poll"), 1);
  road.Tick(false, 0);
  EXPECT_EQ(player.Count("poll"), 1);
}

TEST_F(AudioRoadTest, NeverPlaysOutsideTheSinglePaneForwardAtRecordedSpeed) {
  WriteSet(0, T(10, 0, 0), 5);
  struct Case {
    const char* name;
    int displayMode, view, shift, mode;
    bool loaded;  // frame loading (else the group pictures shown backward)
  } cases[] = {
      {"four panes", 1, 0, 0, 5, true},     {"pictures only", 0, 1, 0, 5, true},
      {"fast", 0, 0, 8, 5, true},           {"slow", 0, 0, 2, 5, true},
      {"backward", 0, 0, 0, 4, false},      {"step back", 0, 0, 0, 3, false},
      {"step", 0, 0, 0, 6, true},           {"to the first pictures", 0, 0, 0, 2, true},
  };
  for (const Case& c : cases) {
    FakePlayer p;
    CAudioRoad r(&p, paths);
    for (int ms = 0; ms < 1000; ms += 200) {
      AudioFrame f = Frame(T(10, 0, 1, ms), c.mode);
      f.displayMode = c.displayMode;
      f.view = c.view;
      f.shift = c.shift;
      r.BeforeFrame(f);
      if (c.loaded) r.AfterFrame(f);
    }
    EXPECT_EQ(p.Count("play"), 0) << c.name;
    EXPECT_FALSE(r.audioOn()) << c.name;
  }
}

TEST_F(AudioRoadTest, SoundOnlyViewPlays) {
  WriteSet(0, T(10, 0, 0), 5);
  AudioFrame f = Frame(T(10, 0, 2, 500));
  f.view = 2;
  Load(f);
  EXPECT_EQ(player.Count("play"), 1);
  EXPECT_EQ(player.LastSeek(), "seek 16000");
}

TEST_F(AudioRoadTest, FourPanesBackToOneRestartsAtTheCoveringBlock) {
  WriteSet(0, T(10, 0, 0), 5);
  Load(Frame(T(10, 0, 1, 500)));
  ASSERT_EQ(player.Count("play"), 1);
  AudioFrame four = Frame(T(10, 0, 1, 700));
  four.displayMode = 1;
  Load(four);
  EXPECT_EQ(player.Count("stop"), 1);  // leaving the single pane stops the sound
  four.time = T(10, 0, 2, 900);
  Load(four);
  EXPECT_EQ(player.Count("play"), 1);
  Load(Frame(T(10, 0, 3, 200)));
  EXPECT_EQ(player.Count("play"), 2);
  EXPECT_EQ(player.LastSeek(), "seek 24000");  // 10:00:03-04
  EXPECT_EQ(road.state(), 3);
}

TEST_F(AudioRoadTest, PauseStopsAndResumeRestartsAtTheBlockOfTheNextFrame) {
  WriteSet(0, T(10, 0, 0), 5);
  Load(Frame(T(10, 0, 0, 500)));
  ASSERT_EQ(player.Count("play"), 1);
  road.Pause(true);
  EXPECT_EQ(player.Count("stop"), 1);
  EXPECT_FALSE(road.inStep());
  road.Pause(false);
  Load(Frame(T(10, 0, 2, 100)));
  EXPECT_EQ(player.Count("play"), 2);
  EXPECT_EQ(player.LastSeek(), "seek 16000");
  EXPECT_TRUE(road.inStep());
  // A start that fails leaves the sound off until the next reset.
  road.Pause(true);
  road.Pause(false);
  player.playFails = true;
  Load(Frame(T(10, 0, 3, 100)));
  EXPECT_FALSE(road.audioOn());
  EXPECT_EQ(road.state(), 3);
}

TEST_F(AudioRoadTest, TheEndOfAClipReArmsTheNextFileSetByTheMillisecondsLeft) {
  struct Case {
    const char* name;
    SYSTEMTIME first, frame;  // set 0's first block; the frame when its clip ends
    int blocks;
    int64_t wait;
  } cases[] = {
      {"3 s short", T(11, 0, 0), T(11, 0, 7), 10, 3000},
      // Set 0 ends at 12:01:00.500: a minute boundary lies in between.
      {"across a minute", T(12, 0, 50, 500), T(12, 0, 59, 500), 10, 1000},
  };
  fileSets = 2;
  for (const Case& c : cases) {
    FakePlayer p;
    CAudioRoad r(&p, paths);
    WriteSet(0, c.first, c.blocks);
    SYSTEMTIME second = c.first;
    second.wHour = uint16_t(second.wHour + 1);
    WriteSet(1, second, 5);
    r.BeforeFrame(Frame(c.frame));
    r.AfterFrame(Frame(c.frame));
    ASSERT_EQ(p.Count("play"), 1) << c.name;
    p.clip->playing = false;  // the clip played out
    r.SoundDone(0, 50'000);
    EXPECT_FALSE(r.inStep()) << c.name;
    ASSERT_TRUE(r.rearmPending()) << c.name;
    EXPECT_EQ(r.rearmDeadline(), 50'000 + c.wait) << c.name;
    r.Tick(false, 50'000 + c.wait - 1);
    EXPECT_EQ(r.fileSet(), 0) << c.name;
    r.Tick(false, 50'000 + c.wait);
    EXPECT_EQ(r.fileSet(), -1) << c.name;
    // The next frame finds the second file set.
    const AudioFrame next = Frame(SYSTEMTIME{second.wYear, second.wMonth, 0, second.wDay, second.wHour,
                                             second.wMinute, uint16_t(second.wSecond + 1), second.wMilliseconds});
    r.BeforeFrame(next);
    r.AfterFrame(next);
    EXPECT_EQ(p.Count("clip 1"), 1) << c.name;
    EXPECT_EQ(p.Count("play"), 2) << c.name;
  }
}

TEST_F(AudioRoadTest, TheLastFileSetAndStaleNoticesNeverReArm) {
  fileSets = 2;
  WriteSet(0, T(11, 0, 0), 10);
  WriteSet(1, T(12, 0, 0), 10);
  Load(Frame(T(12, 0, 3)));
  ASSERT_EQ(player.ClipId(), 1);
  road.SoundDone(1, 0);  // still playing: a late notice of an earlier stop
  EXPECT_TRUE(road.inStep());
  road.SoundDone(0, 0);  // another clip's
  EXPECT_TRUE(road.inStep());
  player.clip->playing = false;
  road.SoundDone(1, 0);
  EXPECT_FALSE(road.inStep());
  EXPECT_FALSE(road.rearmPending());
  EXPECT_EQ(road.fileSet(), 1);
}

TEST_F(AudioRoadTest, TheSyncCheckTellsThePacingWhereTheSoundStands) {
  WriteSet(0, T(10, 0, 0), 5);
  Load(Frame(T(10, 0, 1, 600)));
  struct Case {
    uint32_t position;
    int relation;
    int offset;
    bool outOfStep;
  } cases[] = {
      {8000 + 4000, 1, 0, false},  // in the frame's block
      {20000, 3, 400, true},       // the sound is ahead: the frame lies before its block
      {3000, 2, 1600, true},       // the sound lags: the block lies before the frame
  };
  for (const Case& c : cases) {
    player.position = c.position;
    road.TakeOutOfStep();
    road.Tick(false, 0);
    EXPECT_EQ(road.blockRelation(), c.relation) << c.position;
    EXPECT_EQ(road.blockOffset(), c.offset) << c.position;
    EXPECT_EQ(road.outOfStep(), c.outOfStep) << c.position;
  }
  // A set flag holds until the pacing has taken its wait.
  player.position = 8000;
  road.Tick(false, 0);
  EXPECT_TRUE(road.outOfStep());
  // Out of step with nothing playing: the pacing follows no sound.
  road.Pause(true);
  road.Tick(false, 0);
  EXPECT_FALSE(road.outOfStep());
  EXPECT_EQ(road.blockRelation(), 0);
}

TEST_F(AudioRoadTest, EmptyHostileAndMissingFilesLeavePlaybackSilent) {
  struct Case {
    const char* name;
    std::function<void()> write;
  } cases[] = {
      {"no blocks", [&] { WriteSet(0, T(10, 0, 0), 0); }},
      {"count past the file", [&] { WriteSet(0, T(10, 0, 0), 2, 100000); }},
      {"count that wraps", [&] { WriteSet(0, T(10, 0, 0), 2, 0xFFFFFFF0u); }},
      {"short head", [&] { std::ofstream(File(0, "INX")) << "IDXB"; }},
      {"no data file",
       [&] {
         WriteSet(0, T(10, 0, 0), 5);
         fs::remove(File(0, "BOX"));
       }},
      {"no index", [] {}},
  };
  for (const Case& c : cases) {
    fs::remove(File(0, "INX"));
    fs::remove(File(0, "BOX"));
    c.write();
    FakePlayer p;
    CAudioRoad r(&p, paths);
    for (int ms = 0; ms < 1000; ms += 250) {
      r.BeforeFrame(Frame(T(10, 0, 1, ms)));
      r.AfterFrame(Frame(T(10, 0, 1, ms)));
    }
    EXPECT_EQ(p.Count("play"), 0) << c.name;
    r.Tick(true, 0);
  }
  // No file sets, or an output that did not open: nothing is looked for.
  WriteSet(0, T(10, 0, 0), 5);
  fileSets = 0;
  Load(Frame(T(10, 0, 1)));
  fileSets = 1;
  player.open = false;
  Load(Frame(T(10, 0, 1, 500)));
  EXPECT_TRUE(player.log.empty());
}

TEST_F(AudioRoadTest, ANewBoxLooksForTheClipAgain) {
  WriteSet(0, T(10, 0, 0), 5);
  Load(Frame(T(10, 0, 1, 500)));
  road.Reset();
  Load(Frame(T(10, 0, 3, 500)));
  EXPECT_EQ(player.Count("clip 0"), 2);
  EXPECT_EQ(player.LastSeek(), "seek 24000");
}

}  // namespace
}  // namespace dvr::search
