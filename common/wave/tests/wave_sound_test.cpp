#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "wave/wave_sound.h"
#include "wave/riff_wave_file.h"

namespace dvr::sound {
namespace {

namespace fs = std::filesystem;

TEST(FileSoundTest, CaptureFollowsTheClockAndPlaybackIsAWaveFile) {
  std::string t = (fs::temp_directory_path() / "snd-XXXXXX").string();
  fs::path dir = ::mkdtemp(t.data());
  // 16-bit source at 16000 Hz: a ramp of high bytes 0..99 (samples k*256), heard at 8000 Hz.
  {
    CRiffWaveFile f;
    WAVEFORMATEX w{WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0};
    ASSERT_EQ(f.Open((dir / "src.wav").c_str(), &w, CRiffWaveFile::kWrite), S_OK);
    std::vector<int16_t> s(200);
    // Each value is held for two samples, so halving the rate leaves the steps 0, 1, 2 up to 99 in
    // the high byte.
    for (int i = 0; i < 200; ++i) s[i] = int16_t((i / 2) * 256);
    uint32_t n = 0;
    ASSERT_EQ(f.WriteData(400, reinterpret_cast<uint8_t*>(s.data()), &n), S_OK);
  }
  VirtualClock clock;
  auto card = MakeWaveFileSoundSystem(clock, (dir / "src.wav").string(), (dir / "out.wav").string());
  auto devices = card->CaptureDevices(20);
  ASSERT_EQ(devices.size(), 1u);
  std::unique_ptr<CaptureStream> cap;
  ASSERT_TRUE(card->OpenCapture(devices[0], 8000, &cap));
  ASSERT_TRUE(cap->Start());
  uint8_t buf[64];
  // No time has passed since Start, so nothing is due and Read returns 0 without waiting.
  EXPECT_EQ(cap->Read(buf, sizeof buf), 0);
  clock.Advance(5);  // 40 samples due
  ASSERT_EQ(cap->Read(buf, sizeof buf), 40);
  EXPECT_EQ(buf[0], 0x80);
  EXPECT_EQ(buf[1], 0x81);  // 16000 -> 8000: every other source sample
  clock.Advance(20);  // 200 due in all: the 100-sample clip loops
  uint8_t more[200];
  ASSERT_EQ(cap->Read(more, sizeof more), 160);
  // This is sample 40 + 60 = 100 since Start, which wraps to the first of the 100-sample clip.
  EXPECT_EQ(more[60], 0x80);

  std::unique_ptr<PlaybackStream> play;
  ASSERT_TRUE(card->OpenPlayback({11025, 1, 8}, &play));
  EXPECT_EQ(play->Write(more, 100), 100);
  // Destroying the stream ends the writing before the file is read back.
  play.reset();
  CRiffWaveFile r;
  ASSERT_EQ(r.Open((dir / "out.wav").c_str(), nullptr, CRiffWaveFile::kRead), S_OK);
  EXPECT_EQ(r.GetDataSize(), 100u);
  EXPECT_EQ(r.GetFormat()->nSamplesPerSec, 11025u);

  auto silent = MakeNullSoundSystem(clock);
  std::unique_ptr<CaptureStream> quiet;
  ASSERT_TRUE(silent->OpenCapture(silent->CaptureDevices(20).at(0), 8000, &quiet));
  ASSERT_TRUE(quiet->Start());
  clock.Advance(1);
  ASSERT_EQ(quiet->Read(buf, sizeof buf), 8);
  EXPECT_EQ(buf[7], 128);
  // The source is loaded by OpenCapture, so a missing file shows up there and not when the card is
  // made.
  EXPECT_FALSE(MakeWaveFileSoundSystem(clock, (dir / "missing.wav").string(), "")->OpenCapture("x", 8000, &cap));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dvr::sound
