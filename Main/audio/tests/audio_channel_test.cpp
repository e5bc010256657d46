#include "audio_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "audio_fixture.h"

namespace dvr::audio {
namespace {

using namespace dvr::audio::testing;
namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1 << 20;

class BoardChannelTest : public ::testing::Test {
 protected:
  CAudioChannel::Services Services() {
    CAudioChannel::Services s{clock, host, paths, &board, nullptr, nullptr, {}};
    s.freeBytes = [this](const fs::path&) { return std::optional<uint64_t>(freeBytes.load()); };
    return s;
  }
  fs::path SetPath(uint32_t box, int ch, uint32_t n, const char* ext) {
    char name[32];
    std::snprintf(name, sizeof name, "A%05u%02d%03u.%s", box, ch, n, ext);
    char folder[8];
    std::snprintf(folder, sizeof folder, "%05u", box);
    return dir.path() / "drives" / "D" / "Imagebox" / folder / name;
  }
  // Delivers `n` halves (alternating 1, 2), each once the one before was
  // handed over (so no half is refilled while the channel reads it).
  void Feed(int ch, int n, uint8_t high = 0xA0) {
    size_t before;
    {
      std::lock_guard<std::mutex> g(host.mu);
      before = host.live.size();
    }
    for (int i = 0; i < n; ++i) {
      board.Deliver(uint32_t(ch), 1 + (i & 1), high);
      ASSERT_TRUE(host.WaitLive(before + size_t(i) + 1));
    }
  }

  TempDir dir;
  DirectoryStorePaths paths{dir.path()};
  VirtualClock clock;
  Advancer advancer{clock};
  RecordingHost host;
  ScriptedBoard board;
  std::atomic<uint64_t> freeBytes{1000 * kMiB};
};

TEST_F(BoardChannelTest, RecordsBlocksWithTheirIndexEntries) {
  CAudioChannel ch(Services());
  ASSERT_TRUE(ch.Init(5, 8000, kSourceBoard, 0));
  ch.SetLevelDetection(true);
  ASSERT_TRUE(ch.SwitchCapture(true));
  ASSERT_TRUE(ch.SwitchBox(7, 3, "D:\\Imagebox"));
  board.Deliver(5, 3, 0xFF);  // a position that names no half is refused
  Feed(5, 1);  // capturing, not recording: handed over and tested only
  EXPECT_EQ(board.Calls().at(0), "CaptureInit 5 536870912 15872 8000");
  ch.SetRecording(true);
  Feed(5, 4, 0xC0);
  ASSERT_TRUE(ch.SwitchCapture(false));  // stops, closes the sound file
  ch.CloseIndexFiles();
  EXPECT_EQ(ch.fileNumber(), 4u);
  {
    std::lock_guard<std::mutex> g(host.mu);
    ASSERT_EQ(host.live.size(), 5u);
    EXPECT_EQ(host.live[0].size(), 3968u);
    EXPECT_EQ(host.live[1][0], 0xC0 ^ 0x80);
    EXPECT_EQ(host.liveChannels[0], 5);
    ASSERT_EQ(host.levels.size(), 5u);
    EXPECT_TRUE(host.levels[1]);  // 0x40 below silence with threshold 0
  }

  auto inx = ReadFile(SetPath(7, 5, 3, "INX"));
  EXPECT_EQ(inx, ReadFile(SetPath(7, 5, 3, "IDM")));
  ASSERT_EQ(inx.size(), 32u + 4 * 26);
  AudioIdxHeader h = HeaderOf(inx);
  EXPECT_EQ(h.magic, kAudioIndexMagic);
  EXPECT_EQ(h.blocks, 4u);
  EXPECT_EQ(h.zero, 0u);
  EXPECT_EQ(h.rateIndex, 0);
  EXPECT_EQ(h.channel, 5);
  EXPECT_GE(MsBetween(h.firstBlock, h.lastBlock), 0);
  for (size_t k = 0; k < 4; ++k) {
    AudioIdxEntry e = EntryOf(inx, k);
    EXPECT_EQ(e.offset, 3968u * k);
    EXPECT_EQ(e.length, 3968u);
    EXPECT_EQ(MsBetween(e.start, e.end), 496);
  }
  const AudioIdxEntry last = EntryOf(inx, 3);
  EXPECT_EQ(std::memcmp(&last.end, &h.lastBlock, 9), 0);

  auto wav = ReadFile(SetPath(7, 5, 3, "BOX"));
  ASSERT_EQ(wav.size(), 56u + 4 * 3968);
  EXPECT_EQ(wav[56], 0x40);
  if (HaveTool("soxi")) {
    EXPECT_EQ(ToolOutput("soxi -r " + SetPath(7, 5, 3, "BOX").string()), "8000\n");
    EXPECT_EQ(ToolOutput("soxi -s " + SetPath(7, 5, 3, "BOX").string()), "15872\n");
  }
}

// The engine's answer to a loud block is an event that turns recording on,
// made from inside the channel's own call to the host: it must not wait for
// the channel, and recording starts with the next block.
TEST_F(BoardChannelTest, LoudBlockTurnsRecordingOnFromTheHostCall) {
  struct EventHost final : AudioChannelHost {
    RecordingHost& inner;
    CAudioChannel* channel = nullptr;
    explicit EventHost(RecordingHost& h) : inner(h) {}
    void SendLiveAudio(size_t n, const uint8_t* d, int c) override { inner.SendLiveAudio(n, d, c); }
    void OnAudioLevel(int c, bool loud) override {
      if (loud) channel->SetRecording(true);
      inner.OnAudioLevel(c, loud);
    }
    void Log(int code, int arg) override { inner.Log(code, arg); }
    void ShowMessage(std::string_view t) override { inner.ShowMessage(t); }
  } events(host);
  CAudioChannel::Services s = Services();
  CAudioChannel::Services withEvents{clock, events, paths, &board, nullptr, nullptr, s.freeBytes};
  CAudioChannel ch(withEvents);
  events.channel = &ch;
  ASSERT_TRUE(ch.Init(2, 8000, kSourceBoard, 10));
  ch.SetLevelDetection(true);
  ASSERT_TRUE(ch.SwitchCapture(true));
  ASSERT_TRUE(ch.SwitchBox(4, 0, "D:\\Imagebox"));
  Feed(2, 1, 0x00);  // silence: nothing recorded
  ASSERT_TRUE(host.WaitLevels(1));
  EXPECT_FALSE(ch.recording());
  Feed(2, 1, 0xC0);  // loud: the event turns recording on for what follows
  ASSERT_TRUE(host.WaitLevels(2));
  EXPECT_TRUE(ch.recording());
  Feed(2, 2, 0x00);
  ASSERT_TRUE(ch.SwitchCapture(false));
  ch.CloseIndexFiles();
  EXPECT_EQ(HeaderOf(ReadFile(SetPath(4, 2, 0, "INX"))).blocks, 2u);
}

// A set that ends with next to no sound gives its number back; a set with
// sound never does, whatever order the index and sound files close in.
TEST_F(BoardChannelTest, ShortSetReplacement) {
  struct Case {
    int blocks;
    bool indexFirst;  // the store closed the index files before the box switch
    uint32_t next;
  } cases[] = {{0, false, 2}, {2, false, 2}, {2, true, 2}, {3, false, 3}, {3, true, 3}, {6, true, 3}};
  for (const Case& c : cases) {
    CAudioChannel ch(Services());
    ASSERT_TRUE(ch.Init(1, 8000, kSourceBoard, 200));
    ASSERT_TRUE(ch.SwitchCapture(true));
    ASSERT_TRUE(ch.SwitchBox(9, 2, "D:\\Imagebox"));
    ch.SetRecording(true);
    if (c.blocks) Feed(1, c.blocks);
    if (c.indexFirst) ch.CloseIndexFiles();
    ASSERT_TRUE(ch.SwitchCapture(false));  // the recorder stops: the number it reports
    EXPECT_EQ(ch.fileNumber(), c.next) << c.blocks << " " << c.indexFirst;
    ASSERT_TRUE(ch.SwitchBox(9, ch.fileNumber(), "D:\\Imagebox"));  // and the box opened again
    ch.Close();
    // Set 2 keeps its blocks unless the next set took its number.
    auto inx = ReadFile(SetPath(9, 1, 2, "INX"));
    EXPECT_EQ(HeaderOf(inx).blocks, c.next == 2 ? 0u : uint32_t(c.blocks)) << c.blocks << " " << c.indexFirst;
  }
}

TEST_F(BoardChannelTest, LowDiskAndFileNumbersBeyondTheBoxHead) {
  CAudioChannel ch(Services());
  ASSERT_TRUE(ch.Init(0, 11025, kSourceBoard, 0));
  ASSERT_TRUE(ch.SwitchCapture(true));
  freeBytes = 300 * kMiB - 1;
  EXPECT_FALSE(ch.SwitchBox(12, 0, "D:\\Imagebox"));
  {
    std::lock_guard<std::mutex> g(host.mu);
    ASSERT_EQ(host.logs.size(), 1u);
    EXPECT_EQ(host.logs[0], std::make_pair(401, 12));
  }
  EXPECT_FALSE(fs::exists(SetPath(12, 0, 0, "BOX")));
  ch.SetRecording(true);
  board.Deliver(0, 1, 0xA0);
  freeBytes = 300 * kMiB;
  // The empty set is replaced by the next one, which has room now.
  EXPECT_TRUE(ch.SwitchBox(12, 0, "D:\\Imagebox"));
  EXPECT_EQ(ch.fileNumber(), 1u);
  EXPECT_TRUE(fs::exists(SetPath(12, 0, 0, "BOX")));

  EXPECT_TRUE(ch.SwitchBox(13, 254, "D:\\Imagebox"));
  EXPECT_EQ(ch.fileNumber(), 255u);
  EXPECT_FALSE(ch.SwitchBox(14, 255, "D:\\Imagebox"));
  EXPECT_FALSE(fs::exists(SetPath(14, 0, 255, "INX")));
  EXPECT_EQ(ch.fileNumber(), 255u);
  ch.Close();
}

// The engine switches boxes while the capture thread writes: every set stays
// whole (ThreadSanitizer watches the shared state).
TEST_F(BoardChannelTest, BoxSwitchWhileCaptureRuns) {
  CAudioChannel ch(Services());
  ASSERT_TRUE(ch.Init(3, 22050, kSourceBoard, 0));
  ASSERT_TRUE(ch.SwitchCapture(true));
  ASSERT_TRUE(ch.SwitchBox(20, 0, "D:\\Imagebox"));
  ch.SetRecording(true);
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (int i = 0; !stop; ++i) {
      board.Deliver(3, 1 + (i & 1), 0, /*fill=*/false);  // the halves never change
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  for (uint32_t box = 21; box < 29; ++box) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ch.SwitchBox(box, 0, "D:\\Imagebox"));
    ch.SetRecording(true);
  }
  stop = true;
  feeder.join();
  ch.Close();
  for (uint32_t box = 20; box < 29; ++box) {
    auto inx = ReadFile(SetPath(box, 3, 0, "INX"));
    auto wav = ReadFile(SetPath(box, 3, 0, "BOX"));
    ASSERT_GE(inx.size(), 32u) << box;
    AudioIdxHeader h = HeaderOf(inx);
    EXPECT_EQ(inx.size(), 32u + 26u * h.blocks) << box;
    EXPECT_EQ(wav.size(), 56u + 11008u * h.blocks) << box;
    EXPECT_EQ(inx, ReadFile(SetPath(box, 3, 0, "IDM")));
    for (uint32_t k = 0; k < h.blocks; ++k) EXPECT_EQ(EntryOf(inx, k).offset, 11008u * k);
  }
}

}  // namespace
}  // namespace dvr::audio
