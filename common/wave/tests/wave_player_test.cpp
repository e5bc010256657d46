/*
 * Runs the background player against sound cards that write to a WAVE file, then compares that
 * file with what was asked for. WaitIdle is the meeting point with the player's thread: the output
 * is read after it returns true, when the playback stream has been destroyed. The last test swaps
 * in a card that blocks inside Write, to show that callers do not wait and that surplus requests
 * are dropped.
 */
#include "wave/wave_player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/tool_output.h"
#include "wave/riff_wave_file.h"
#include "wave/wave_sound.h"

namespace dvr {
namespace {

namespace fs = std::filesystem;
using testing::HaveTool;
using testing::ToolOutput;

// Removes the directory on leaving the test, also when an ASSERT returns early. Declared first in
// each test, it outlives the card and player that use its files.
struct TempDir {
  fs::path dir;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "player-XXXXXX").string();
    dir = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(dir); }
};

// A 16-bit stereo file at 22050 Hz with `frames` frames of a ramp.
void WriteStereo(const fs::path& p, int frames) {
  CRiffWaveFile f;
  // One frame is 2 channels of 2 bytes, so the block alignment is 4 and a second takes 22050 * 4 =
  // 88200 bytes.
  WAVEFORMATEX w{WAVE_FORMAT_PCM, 2, 22050, 22050 * 4, 4, 16, 0};
  ASSERT_EQ(f.Open(p.c_str(), &w, CRiffWaveFile::kWrite), S_OK);
  std::vector<int16_t> s(size_t(frames) * 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(i * 7);
  uint32_t n = 0;
  ASSERT_EQ(f.WriteData(uint32_t(s.size() * 2), reinterpret_cast<uint8_t*>(s.data()), &n), S_OK);
}

TEST(WavePlayerTest, PlaysAFileAsItIsAndRefusesBadOnes) {
  TempDir t;
  WriteStereo(t.dir / "alarm.wav", 1000);
  std::ofstream(t.dir / "bad.wav") << "RIFF\x10\0\0\0WAVEjunk";
  VirtualClock clock;
  const fs::path sink = t.dir / "out.wav";
  auto card = sound::MakeWaveFileSoundSystem(clock, "", sink.string());
  CWavePlayer player(*card);

  // The empty name gives the path of the directory itself, not an empty string, so it is still a
  // file request and not a tone.
  for (const char* bad : {"missing.wav", "bad.wav", ""}) {
    player.Play((t.dir / bad).string());
    ASSERT_TRUE(player.WaitIdle(20000));
    // The player opens the card after it has loaded the samples, so a refused file must not even
    // create the sink.
    EXPECT_FALSE(fs::exists(sink)) << bad;  // nothing played
  }
  player.Play((t.dir / "alarm.wav").string());
  ASSERT_TRUE(player.WaitIdle(20000));
  sound::PcmFormat in{}, out{};
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(ReadWaveSamples((t.dir / "alarm.wav").string(), &in, &a));
  ASSERT_TRUE(ReadWaveSamples(sink.string(), &out, &b));
  EXPECT_EQ(out.rate, 22050u);
  EXPECT_EQ(out.channels, 2);
  EXPECT_EQ(out.bits, 16);
  EXPECT_EQ(a, b);
  // Refused requests count as done too: three bad ones and one played.
  EXPECT_EQ(player.done(), 4u);
}

TEST(WavePlayerTest, ToneIsFiftyMillisecondsOfItsPitch) {
  TempDir t;
  VirtualClock clock;
  const fs::path sink = t.dir / "tone.wav";
  auto card = sound::MakeWaveFileSoundSystem(clock, "", sink.string());
  {
    CWavePlayer player(*card);
    player.Tone(3200, 50);
    ASSERT_TRUE(player.WaitIdle(20000));
  }
  sound::PcmFormat f{};
  std::vector<uint8_t> s;
  ASSERT_TRUE(ReadWaveSamples(sink.string(), &f, &s));
  EXPECT_EQ(s.size(), 2u * 2205);  // 50 ms at 44100 Hz, 16-bit
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  EXPECT_EQ(ToolOutput("soxi -D " + sink.string()), "0.050000\n");
  const std::string stat = ToolOutput("sox " + sink.string() + " -n stat 2>&1");
  const size_t at = stat.find("Rough   frequency:");
  ASSERT_NE(at, std::string::npos) << stat;
  // The label is 18 characters long, and stoi skips the blanks before the number.
  const int hz = std::stoi(stat.substr(at + 18));
  EXPECT_NEAR(hz, 3200, 100) << stat;
}

TEST(WavePlayerTest, RequestsBeyondTheQueueAreDroppedWithoutWaiting) {
  // A card whose playback blocks until released: the caller never waits.
  struct Blocking : sound::SoundSystem {
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    int opened = 0;
    struct Stream : sound::PlaybackStream {
      Blocking& card;
      explicit Stream(Blocking& c) : card(c) {}
      int64_t Write(const uint8_t*, size_t size) override {
        std::unique_lock g(card.mu);
        // Holds the player's thread inside Write until the test sets release, so later requests
        // pile up in the queue.
        card.cv.wait(g, [this] { return card.release; });
        return int64_t(size);
      }
      void Drain() override {}
      void Stop() override {}
    };
    std::vector<std::string> CaptureDevices(size_t) override { return {}; }
    Status OpenCapture(const std::string&, uint32_t, std::unique_ptr<sound::CaptureStream>*) override {
      return Status::Error("none");
    }
    Status OpenPlayback(const sound::PcmFormat&, std::unique_ptr<sound::PlaybackStream>* out) override {
      std::lock_guard g(mu);
      ++opened;
      *out = std::make_unique<Stream>(*this);
      return Status::Ok();
    }
  } card;
  {
    CWavePlayer player(card);
    // At most one request is taken by the thread and four wait, so at least 15 of these 20 are
    // dropped.
    for (int i = 0; i < 20; ++i) player.Tone(3200, 50);  // returns at once
    {
      // Setting the flag under the mutex keeps a stream from missing the wake-up between its check
      // and its wait.
      std::lock_guard g(card.mu);
      card.release = true;
    }
    card.cv.notify_all();
    ASSERT_TRUE(player.WaitIdle(20000));
    EXPECT_LE(player.done(), 1 + CWavePlayer::kQueueLimit);
  }
  // The player's destructor has joined its thread by now, so opened can be read without the lock.
  EXPECT_LE(card.opened, 1 + int(CWavePlayer::kQueueLimit));
}

}  // namespace
}  // namespace dvr
