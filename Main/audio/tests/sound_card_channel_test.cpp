/*
 * Tests a single CAudioChannel on the sound-card path, with a generated wave file as the card's
 * input and a fake mixer as its controls. One test follows volume and mute settings into the mixer
 * and tries cards that cannot be opened. The other lets the clock jump ahead of the capture polls
 * and checks that the recorded index still advances in one-second steps.
 */
#include <gtest/gtest.h>

#include "audio_channel.h"
#include "audio_fixture.h"
#include "mixer/fake_mixer.h"

namespace dvr::audio {
namespace {

using namespace dvr::audio::testing;
namespace fs = std::filesystem;
using namespace dvr::mixer;

// Acts as a machine without a sound device: the device list is empty and both opens fail.
class NoCard final : public sound::SoundSystem {
 public:
  std::vector<std::string> CaptureDevices(size_t) override { return {}; }
  Status OpenCapture(const std::string&, uint32_t, std::unique_ptr<sound::CaptureStream>*) override {
    return Status::Error("none");
  }
  Status OpenPlayback(const sound::PcmFormat&, std::unique_ptr<sound::PlaybackStream>*) override {
    return Status::Error("none");
  }
};

class SoundCardChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A loud 8000 Hz source: a square wave of 40 and 220.
    CRiffWaveFile f;
    WAVEFORMATEX w = PcmFormat8Mono(8000);
    ASSERT_EQ(f.Open((dir.path() / "src.wav").c_str(), &w, CRiffWaveFile::kWrite), S_OK);
    std::vector<uint8_t> s(8000);
    // The value changes after 20 samples, a 200 Hz wave at 8000 samples per second. It starts with
    // 40, and the 8000 samples last one second.
    for (size_t i = 0; i < s.size(); ++i) s[i] = (i / 20) % 2 ? 220 : 40;
    uint32_t n = 0;
    ASSERT_EQ(f.WriteData(uint32_t(s.size()), s.data(), &n), S_OK);
    speakers = mix.AddDestination(kDestSpeakers, 2);
    // Line and microphone exist twice: under the speakers for listening and under wave-in for
    // recording. Live and capture settings must each reach their own side.
    uint32_t waveIn = mix.AddDestination(kDestWaveIn, 2);
    uint32_t line = mix.AddSource(speakers, kSrcLine, 2);
    uint32_t mic = mix.AddSource(speakers, kSrcMicrophone, 1);
    uint32_t waveOut = mix.AddSource(speakers, kSrcWaveOut, 2);
    uint32_t inLine = mix.AddSource(waveIn, kSrcLine, 2);
    uint32_t inMic = mix.AddSource(waveIn, kSrcMicrophone, 1);
    lineMute = mix.AddControl(line, kCtlMute, 0, 1, 1, kControlUniform, 0);
    // The two mutes are created with different last arguments, 0 and 1, yet both must read 1 after
    // InitMixers.
    micMute = mix.AddControl(mic, kCtlMute, 0, 1, 1, kControlUniform, 1);
    master = mix.AddControl(speakers, kCtlVolume, 0, 65535, 65535, 0, 0);
    mix.AddControl(waveOut, kCtlVolume, 0, 65535, 65535, 0, 0);
    mix.AddControl(line, kCtlVolume, 0, 65535, 65535, 0, 0);
    mix.AddControl(mic, kCtlVolume, 0, 65535, 65535, kControlUniform, 0);
    capLine = mix.AddControl(inLine, kCtlVolume, 0, 65535, 65535, 0, 0);
    mix.AddControl(inMic, kCtlVolume, 0, 65535, 65535, kControlUniform, 0);
  }
  // The card is a parameter so that a test can pass a working, an absent or a broken one; the
  // board pointer stays null.
  CAudioChannel::Services Services(sound::SoundSystem* card) {
    return CAudioChannel::Services{clock, host, paths, nullptr, card, &mix, {}};
  }

  TempDir dir;
  DirectoryStorePaths paths{dir.path()};
  VirtualClock clock;
  RecordingHost host;
  FakeMixer mix;
  uint32_t speakers = 0, lineMute = 0, micMute = 0, master = 0, capLine = 0;
};

TEST_F(SoundCardChannelTest, MixerControlsAreSetNotToggled) {
  auto card = sound::MakeWaveFileSoundSystem(clock, (dir.path() / "src.wav").string(), "");
  CAudioChannel ch(Services(card.get()));
  ASSERT_TRUE(ch.Init(4, 8000, kSourceSoundCard, 10));
  EXPECT_EQ(ch.InitMixers({}), 1);
  EXPECT_EQ(mix.Values(lineMute), std::vector<int32_t>{1});  // muted at start
  EXPECT_EQ(mix.Values(micMute), std::vector<int32_t>{1});
  // A level is multiplied by 2047 for both stereo sides: 22 gives 45034, and the top level 31
  // gives 63457, within the control's maximum of 65535.
  EXPECT_EQ(mix.Values(master), (std::vector<int32_t>{22 * 2047, 22 * 2047}));
  EXPECT_EQ(mix.Values(capLine), (std::vector<int32_t>{22 * 2047, 22 * 2047}));
  // The repeated values matter: code that flipped the mute would get the second true wrong. Live
  // on means mute 0.
  for (bool on : {true, true, false, false, true}) {
    ch.SetLiveStatus(on);
    EXPECT_EQ(mix.Values(lineMute), std::vector<int32_t>{on ? 0 : 1}) << on;
    EXPECT_EQ(mix.Values(micMute), std::vector<int32_t>{on ? 0 : 1}) << on;
  }
  ch.SetCaptureVolume(10);
  EXPECT_EQ(mix.Values(capLine), (std::vector<int32_t>{10 * 2047, 10 * 2047}));
  ch.SetLiveVolume(31);
  EXPECT_EQ(mix.Values(master), (std::vector<int32_t>{31 * 2047, 31 * 2047}));

  NoCard none;
  CAudioChannel absent(Services(&none));
  EXPECT_FALSE(absent.Init(0, 8000, kSourceSoundCard, 0));
  // The source file does not exist, so this card object can be made but Init fails on it.
  auto broken = sound::MakeWaveFileSoundSystem(clock, (dir.path() / "missing.wav").string(), "");
  CAudioChannel failing(Services(broken.get()));
  EXPECT_FALSE(failing.Init(0, 8000, kSourceSoundCard, 0));
  std::lock_guard<std::mutex> g(host.mu);
  // Two failed Inits leave exactly one message between them.
  EXPECT_EQ(host.messages, std::vector<std::string>{"Error initializing DirectSound.  Sample will now exit."});
}

// Polls that come late find several seconds at once: each second is its own
// block and index entry, so no entry exceeds what readers buffer.
TEST_F(SoundCardChannelTest, LateReadsKeepOneSecondPerEntry) {
  auto card = sound::MakeWaveFileSoundSystem(clock, (dir.path() / "src.wav").string(), "");
  CAudioChannel ch(Services(card.get()));
  ASSERT_TRUE(ch.Init(4, 8000, kSourceSoundCard, 50));
  // One second of 8-bit mono sound at 8000 samples per second.
  EXPECT_EQ(ch.blockSize(), 8000u);
  ch.SetLevelDetection(true);
  fs::path base = dir.path() / "drives" / "E" / "Imagebox" / "00031";
  ASSERT_TRUE(ch.SwitchCapture(true));
  // The drive letter becomes a folder under drives, and box 31, camera 4 and number 6 form the
  // name A0003104006.
  ASSERT_TRUE(ch.SwitchBox(31, 6, "E:\\Imagebox"));
  ch.SetRecording(true);
  {
    // Each step moves the clock half a second per real millisecond, so a poll that is a few
    // milliseconds late finds several seconds waiting.
    Advancer advancer(clock, 500, 1000);
    ASSERT_TRUE(host.WaitLive(6));
    // Capture stops before the index files are closed, so no block can arrive for a closed index.
    ch.SwitchCapture(false);
    ch.CloseIndexFiles();
  }
  auto inx = ReadFile(base / "A0003104006.INX");
  EXPECT_EQ(inx, ReadFile(base / "A0003104006.IDM"));
  AudioIdxHeader h = HeaderOf(inx);
  ASSERT_GE(h.blocks, 5u);
  ASSERT_EQ(inx.size(), 32u + 26u * h.blocks);
  for (uint32_t k = 0; k < h.blocks; ++k) {
    AudioIdxEntry e = EntryOf(inx, k);
    EXPECT_EQ(e.offset, 8000u * k);
    EXPECT_EQ(e.length, 8000u);
    // The times must span exactly the second of sound held in the entry, however late the poll
    // was.
    EXPECT_EQ(MsBetween(e.start, e.end), 1000);
  }
  auto wav = base / "A0003104006.BOX";
  EXPECT_EQ(fs::file_size(wav), 56u + 8000u * h.blocks);
  if (HaveTool("soxi")) {
    // One byte is one sample here, so the sample count equals the data length.
    EXPECT_EQ(ToolOutput("soxi -s " + wav.string()), std::to_string(8000 * h.blocks) + "\n");
  }
  std::lock_guard<std::mutex> g(host.mu);
  ASSERT_FALSE(host.levels.empty());
  EXPECT_TRUE(host.levels[0]);
  // The first live byte is the source's first sample, so nothing was skipped at the start.
  EXPECT_EQ(host.live[0][0], 40);
}

}  // namespace
}  // namespace dvr::audio
