// Clips on the audio board (the board library over the simulated card, on a
// virtual clock: what the card played is read back from its playback file)
// and on the sound card (the WAVE-file card: what was played is its file).
#include "sound_output.h"

#include "audio_output.h"
#include "mixer/fake_mixer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "VELMAR2A/audio_board.h"
#include "adc16lib/adda_exports.h"
#include "adda/adda_card.h"
#include "drives/test_root.h"
#include "sound/sound_device.h"
#include "wave/riff_wave_file.h"
#include "wave/wave_sound.h"

namespace dvr::search {
namespace {

namespace fs = std::filesystem;

// Writes a PCM WAVE file.
void WriteWave(const fs::path& path, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& data) {
  CRiffWaveFile f;
  // Mono, so a frame is one sample: 8000 Hz at 16 bits gives 16000 bytes a second and 2-byte
  // frames.
  WAVEFORMATEX w{WAVE_FORMAT_PCM, 1, rate, rate * bits / 8u, uint16_t(bits / 8), bits, 0};
  ASSERT_EQ(f.Open(path.c_str(), &w, CRiffWaveFile::kWrite), S_OK);
  uint32_t n = 0;
  // With no data the write is skipped, which leaves a valid file that holds a format and no
  // samples; the refusal test needs one.
  if (!data.empty()) {
    ASSERT_EQ(f.WriteData(uint32_t(data.size()), data.data(), &n), S_OK);
  }
  ASSERT_EQ(f.Close(), S_OK);
}

// A file that cannot be opened reads as no data, so a caller's comparison fails instead of the
// helper. The last resize cuts the result to the bytes really read, whatever size the header
// claims.
std::vector<uint8_t> ReadWaveData(const fs::path& path) {
  CRiffWaveFile f;
  if (f.Open(path.c_str(), nullptr, CRiffWaveFile::kRead) != S_OK) return {};
  std::vector<uint8_t> data(f.GetDataSize());
  uint32_t n = 0;
  if (!data.empty()) f.ReadData(data.data(), uint32_t(data.size()), &n);
  data.resize(n);
  return data;
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // The product alone repeats every 256 bytes; the i / 251 term shifts each round, so v[0] is 0
  // but v[256] is 1. A half that is played twice, skipped or swapped therefore shows in a
  // comparison.
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 37 + i / 251);
  return v;
}

// The end notices a clip posted.
struct Notices {
  // Guards ids: a board clip's feeding thread adds to it while the test thread reads.
  std::mutex mu;
  std::vector<int> ids;
  // The callback keeps a pointer to this object, so the object must outlive every output that was
  // given it.
  SoundDonePost Post() {
    return [this](int id) {
      std::lock_guard lk(mu);
      ids.push_back(id);
    };
  }
  std::vector<int> Taken() {
    std::lock_guard lk(mu);
    return ids;
  }
};

class BoardClipTest : public ::testing::Test {
 protected:
  // The simulated driver has to be in place before the board is opened, and the play buffer's
  // address is known only after SetPlayBuffer, so the output gets its source last, just before
  // Initialize.
  void SetUp() override {
    scenario->SetOrigin(0);
    adda::UseAddaDriver(&driver);
    ASSERT_EQ(board.OpenBoard(), 1);
    ASSERT_EQ(board.SetPlayBuffer(0, &buffer), 1);
    ASSERT_TRUE(card->SetPlaybackSink(0, sink.string()));
    output.SetSource(kSoundBoard, buffer);
    ASSERT_EQ(output.Initialize(2, 22050, 16), S_OK);
  }
  // Runs after the test's own clips are gone but before the fixture's members are destroyed, so
  // the driver is taken out of use while it still exists.
  void TearDown() override {
    board.CloseBoard();
    ADDA_End();
    adda::UseAddaDriver(nullptr);
  }
  // Moves the virtual clock while the feeding thread waits for a half,
  // until `done` holds (20 s of real time at most).
  template <typename F>
  bool RunUntil(F done) {
    // The limit is on the real clock, because the virtual one stands still unless this loop moves
    // it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      // Time moves in steps of 5 only while somebody waits on channel 0. Advancing while the
      // thread is still filling a half would let the card play on into samples not yet written.
      if (card->Waiters(0) > 0) clock.Advance(5);
      else std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  // What the card played, as 16-bit samples.
  std::vector<int16_t> Played() {
    card->SetPlaybackSink(0, "");
    const std::vector<uint8_t> bytes = ReadWaveData(sink);
    std::vector<int16_t> s(bytes.size() / 2);
    // Samples are little-endian: bytes 00 80 become -32768. An odd last byte is dropped by the
    // division above.
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return s;
  }

  // The order of these members matters. Each is built from earlier ones, and destruction runs
  // backwards: the output goes first, while the notices, the board, the card and the clock it
  // leans on still exist.
  dvr::testing::ScopedMachineRoot root;
  fs::path sink = root.path() / "played.wav";
  VirtualClock clock;
  std::shared_ptr<sim::Scenario> scenario = std::make_shared<sim::Scenario>();
  std::shared_ptr<sim::AddaCard> card = std::make_shared<sim::AddaCard>(clock, scenario);
  sim::SimAddaDriver driver{{card}};
  varo::CAudioBoard board{std::make_unique<varo::CVaroLog>()};
  uint8_t* buffer = nullptr;
  Notices notices;
  CSoundOutput output{{&board, nullptr}, notices.Post()};
};

TEST_F(BoardClipTest, EightBitFileIsWidenedHalfByHalfAndEndsWithOneNotice) {
  // 7936 samples fill the whole buffer first, then 3968 go into each half played.
  const std::vector<uint8_t> data = Pattern(7936 + 3 * 3968 + 1000);
  // The data is 20840 samples: 7936 in the first fill, three full halves of 3968, then 1000
  // samples in a half whose other 2968 must be silence.
  const fs::path file = root.path() / "A0000100000.BOX";
  WriteWave(file, 8000, 8, data);
  std::unique_ptr<CSoundClip> clip;
  ASSERT_EQ(output.Create(&clip, file, 3), S_OK);
  // Starts at 1 so that the 0 expected below must have been written by GetPosition.
  uint32_t position = 1;
  ASSERT_EQ(clip->GetPosition(&position), S_OK);
  EXPECT_EQ(position, 0u);
  ASSERT_EQ(clip->Play(), S_OK);
  // The position is the data offset played: whole halves of 3968 samples.
  std::vector<uint32_t> seen;
  ASSERT_TRUE(RunUntil([&] {
    clip->GetPosition(&position);
    if (seen.empty() || seen.back() != position) seen.push_back(position);
    return !clip->playing();
  }));
  EXPECT_EQ(seen.front(), 0u);
  // With 20840 bytes the offsets may be 3968, 7936 and so on up to 19840, and then the end itself,
  // which is no multiple of a half.
  for (size_t k = 1; k < seen.size(); ++k) EXPECT_TRUE(seen[k] % 3968 == 0 || seen[k] == data.size()) << seen[k];
  EXPECT_EQ(position, data.size());
  EXPECT_EQ(clip->Poll(), 1);
  // The feeding thread posts its notice just after it has ended.
  ASSERT_TRUE(RunUntil([&] { return !notices.Taken().empty(); }));
  // Exactly one notice, although Poll was called above: on the board the thread posts the end and
  // Poll adds none.
  EXPECT_EQ(notices.Taken(), std::vector<int>{3});

  const std::vector<int16_t> played = Played();
  ASSERT_GE(played.size(), data.size());
  // 8-bit WAVE samples are unsigned around 128, the card's are signed: 128 becomes 0, 0 becomes
  // -32768 and 255 becomes 32512.
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(played[i], int16_t((data[i] - 128) * 256)) << i;
  for (size_t i = data.size(); i < played.size(); ++i) ASSERT_EQ(played[i], 0) << "stale samples replayed at " << i;
  // Stopping an ended clip posts nothing more.
  EXPECT_TRUE(clip->Stop());
  EXPECT_EQ(notices.Taken().size(), 1u);
}

TEST_F(BoardClipTest, StopEndsTheThreadAtOnceWithOneNoticeAndSeekRestarts) {
  std::vector<uint8_t> data(8000 * 2 * 20);  // 20 s of 16-bit samples
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i / 2);
  const fs::path file = root.path() / "long.BOX";
  WriteWave(file, 8000, 16, data);
  std::unique_ptr<CSoundClip> clip;
  ASSERT_EQ(output.Create(&clip, file, 9), S_OK);
  ASSERT_EQ(clip->Seek(4000), S_OK);
  ASSERT_EQ(clip->Play(), S_OK);
  uint32_t position = 0;
  ASSERT_TRUE(RunUntil([&] { return clip->GetPosition(&position) == S_OK && position > 4000; }));
  // 0x3E00 is 15872 bytes, so a half is 7936 bytes and the position is 11936. A 16-bit file goes
  // in byte for byte; an 8-bit one moves on only 3968 bytes for the same half.
  EXPECT_EQ(position, 4000u + 0x3E00 / 2);  // the first half played: half the buffer's bytes
  EXPECT_EQ(clip->Seek(0), E_FAIL);          // not while the thread reads the file
  EXPECT_TRUE(clip->Stop());
  EXPECT_FALSE(clip->playing());
  // Read without waiting, unlike after a natural end: the notice must be posted by the time Stop
  // returns.
  EXPECT_EQ(notices.Taken(), std::vector<int>{9});
  EXPECT_EQ(clip->Poll(), 0);
  // Played again from a block's offset.
  ASSERT_EQ(clip->Seek(8000), S_OK);
  ASSERT_EQ(clip->Play(), S_OK);
  ASSERT_TRUE(RunUntil([&] { return clip->GetPosition(&position) == S_OK && position > 8000; }));
  EXPECT_TRUE(clip->Stop());
  // The same clip posts one notice for each Play, so the second stop adds a second 9.
  EXPECT_EQ(notices.Taken(), (std::vector<int>{9, 9}));
}

TEST_F(BoardClipTest, FilesTheBoardCannotPlayAreRefused) {
  struct Case {
    const char* name;
    uint32_t rate;
    uint16_t bits;
    size_t bytes;
  };
  // Each case breaks one thing only. The 24-bit file has 99 bytes, 33 whole frames of 3, so its
  // depth is the sole reason to refuse it.
  const Case cases[] = {{"odd rate", 12000, 8, 100}, {"24 bits", 8000, 24, 99}, {"no sound data", 8000, 8, 0}};
  for (const Case& c : cases) {
    const fs::path file = root.path() / (std::string(c.name) + ".BOX");
    WriteWave(file, c.rate, c.bits, std::vector<uint8_t>(c.bytes, 0x80));
    std::unique_ptr<CSoundClip> clip;
    EXPECT_EQ(output.Create(&clip, file, 1), E_FAIL) << c.name;
    EXPECT_FALSE(clip) << c.name;
  }
  std::unique_ptr<CSoundClip> clip;
  EXPECT_EQ(output.Create(&clip, root.path() / "missing.BOX", 1), E_FAIL);
  const fs::path junk = root.path() / "junk.BOX";
  std::FILE* f = std::fopen(junk.c_str(), "wb");
  // The header is a true RIFF/WAVE one, but no format chunk follows: the first "junk" reads as a
  // chunk name and the second as its length. The write leaves out the literal's closing zero.
  const char bytes[] = "RIFF\x10\0\0\0WAVEjunkjunk";
  std::fwrite(bytes, 1, sizeof bytes - 1, f);
  std::fclose(f);
  // Any failure code will do here, since failing HRESULTs are negative.
  EXPECT_LT(output.Create(&clip, junk, 1), 0);
  EXPECT_EQ(output.Create(&clip, "", 1), E_INVALIDARG);
}

// A card without playback devices.
class SilentCard final : public sound::SoundSystem {
 public:
  std::vector<std::string> CaptureDevices(size_t) override { return {}; }
  Status OpenCapture(const std::string&, uint32_t, std::unique_ptr<sound::CaptureStream>*) override {
    return Status::Error("none");
  }
  Status OpenPlayback(const sound::PcmFormat&, std::unique_ptr<sound::PlaybackStream>*) override {
    return Status::Error("none");
  }
};

TEST(CardClip, PlaysFromTheSeekOffsetIntoOneStreamAndPollsTheEndEveryTime) {
  dvr::testing::ScopedMachineRoot root;
  VirtualClock clock;
  const fs::path sink = root.path() / "card.wav", file = root.path() / "clip.BOX";
  const std::vector<uint8_t> data = Pattern(22050 * 2 * 3);  // 3 s, 16-bit mono
  WriteWave(file, 22050, 16, data);
  auto card = sound::MakeWaveFileSoundSystem(clock, "", sink.string());
  Notices notices;
  CSoundOutput output({nullptr, card.get()}, notices.Post());
  output.SetSource(kSoundCard, nullptr);
  ASSERT_EQ(output.Initialize(2, 22050, 16), S_OK);
  std::unique_ptr<CSoundClip> clip;
  ASSERT_EQ(output.Create(&clip, file, 4), S_OK);
  ASSERT_EQ(clip->Seek(1001), S_OK);  // taken to the sample frame
  EXPECT_EQ(clip->Poll(), 0);         // not playing yet: the end notice
  ASSERT_EQ(clip->Play(), S_OK);
  // Nothing advances the virtual clock in this test, so the clip has to reach its end by itself;
  // the real clock only bounds the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (clip->playing() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(clip->playing());
  uint32_t position = 0;
  ASSERT_EQ(clip->GetPosition(&position), S_OK);
  EXPECT_EQ(position, data.size());
  EXPECT_EQ(clip->Poll(), 0);
  EXPECT_EQ(clip->Poll(), 0);
  // One notice from the Poll before Play and one from each of the two after the end. Reaching the
  // end posts none by itself, the reverse of a board clip.
  EXPECT_EQ(notices.Taken(), (std::vector<int>{4, 4, 4}));
  clip.reset();  // closes the stream
  card.reset();
  // Offset 1001 lies inside a 2-byte frame and is taken down to 1000, so the file holds everything
  // from there on. It is compared only after the clip and the card are gone.
  EXPECT_EQ(ReadWaveData(sink), std::vector<uint8_t>(data.begin() + 1000, data.end()));
}

TEST(CardClip, NoPlaybackDeviceMeansNoOutput) {
  SilentCard silent;
  CSoundOutput output({nullptr, &silent}, nullptr);
  output.SetSource(kSoundCard, nullptr);
  EXPECT_EQ(output.Initialize(2, 22050, 16), CO_E_NOTINITIALIZED);
  std::unique_ptr<CSoundClip> clip;
  // The code is that of the failed Initialize, not one about the file, so the output's state is
  // checked before the path matters.
  EXPECT_EQ(output.Create(&clip, "/x.BOX", 1), CO_E_NOTINITIALIZED);
}

// ---- The window's audio output ------------------------------------------------

TEST_F(BoardClipTest, TheOutputOpensTheBoardAndPlaysOneClipAtATime) {
  board.CloseBoard();  // the output opens it itself
  const fs::path file = root.path() / "A0000100000.BOX", other = root.path() / "A0000100001.BOX";
  // 4000 samples are 32 more than a half, so the clip fits in the first fill and ends in the
  // buffer's second half.
  WriteWave(file, 8000, 8, Pattern(4000));
  std::ofstream(other) << "not a wave file";
  CAudioOutput out(kSoundBoard, {&board, nullptr, nullptr}, notices.Post());
  ASSERT_TRUE(out.Open());
  EXPECT_EQ(out.outputs(), 1);
  EXPECT_EQ(out.sliderMinimum(), 18);
  EXPECT_EQ(out.sliderMaximum(), 28);
  out.ReplaceClip(other, 1);
  // ReplaceClip reports no result; a file it cannot use shows only as HasClip being false, and
  // Play then refuses.
  EXPECT_FALSE(out.HasClip());
  EXPECT_FALSE(out.Play());
  out.ReplaceClip(root.path() / "missing.BOX", 1);
  EXPECT_FALSE(out.HasClip());
  out.ReplaceClip(file, 5);
  ASSERT_TRUE(out.HasClip());
  EXPECT_EQ(out.ClipId(), 5);
  ASSERT_TRUE(out.Play());
  // Both conditions are needed, as the notice follows shortly after the clip stops playing.
  ASSERT_TRUE(RunUntil([&] { return !out.ClipPlaying() && !notices.Taken().empty(); }));
  EXPECT_EQ(notices.Taken(), std::vector<int>{5});
  uint32_t position = 0;
  ASSERT_TRUE(out.Position(&position));
  EXPECT_EQ(position, 4000u);
  out.Close();
  EXPECT_FALSE(out.IsOpen());
  EXPECT_FALSE(out.HasClip());
}

// A mixer whose controls start at values that tell them apart: line open, microphone muted, master
// 1000, wave 30000. A control put back wrongly or mixed up with another is then seen. The uniform
// mutes hold one value, the volumes one for each of two channels.
struct CardMixer {
  CardMixer() {
    const uint32_t speakers = mix.AddDestination(mixer::kDestSpeakers, 2);
    const uint32_t line = mix.AddSource(speakers, mixer::kSrcLine, 2);
    const uint32_t mic = mix.AddSource(speakers, mixer::kSrcMicrophone, 1);
    const uint32_t wave = mix.AddSource(speakers, mixer::kSrcWaveOut, 2);
    lineMute = mix.AddControl(line, mixer::kCtlMute, 0, 1, 1, mixer::kControlUniform, 0);
    micMute = mix.AddControl(mic, mixer::kCtlMute, 0, 1, 1, mixer::kControlUniform, 1);
    master = mix.AddControl(speakers, mixer::kCtlVolume, 0, 65535, 65535, 0, 1000);
    waveOut = mix.AddControl(wave, mixer::kCtlVolume, 0, 65535, 65535, 0, 30000);
  }
  mixer::FakeMixer mix;
  uint32_t lineMute = 0, micMute = 0, master = 0, waveOut = 0;
};

TEST(AudioOutput, TheSoundCardTakesTheMixersAndPutsThemBackAtClose) {
  dvr::testing::ScopedMachineRoot root;
  VirtualClock clock;
  auto card = sound::MakeWaveFileSoundSystem(clock, "", (root.path() / "card.wav").string());
  CardMixer m;
  CAudioOutput out(kSoundCard, {nullptr, card.get(), &m.mix}, nullptr);
  EXPECT_EQ(out.sliderMinimum(), 0);
  EXPECT_EQ(out.sliderMaximum(), 31);
  ASSERT_TRUE(out.Open());
  EXPECT_EQ(out.outputs(), 1);
  EXPECT_EQ(m.mix.Values(m.lineMute), (std::vector<int32_t>{1}));  // muted while the output is open
  EXPECT_EQ(m.mix.Values(m.micMute), (std::vector<int32_t>{1}));
  // Integer division gives 2047 a step, so the opening volume 22 is 45034 and 25 is 51175.
  const int32_t unit = 65535 / 32;
  EXPECT_EQ(m.mix.Values(m.master), (std::vector<int32_t>{22 * unit, 22 * unit}));
  EXPECT_EQ(m.mix.Values(m.waveOut), (std::vector<int32_t>{22 * unit, 22 * unit}));
  // A camera takes the slider's volume once; the same volume writes nothing.
  out.SetSlider(25);
  out.ApplyVolume(3);
  EXPECT_EQ(out.volume(3), 25);
  EXPECT_EQ(m.mix.Values(m.master), (std::vector<int32_t>{25 * unit, 25 * unit}));
  // The count is compared because rewriting the same value would not show in the values
  // themselves.
  const int writes = m.mix.writes();
  out.ApplyVolume(3);
  EXPECT_EQ(m.mix.writes(), writes);
  out.SetSlider(99);
  EXPECT_EQ(out.slider(), 31);
  out.Close();
  EXPECT_EQ(m.mix.Values(m.lineMute), (std::vector<int32_t>{0}));
  // The microphone was muted before Open, so closing must leave it muted: the old state comes
  // back, not simply "unmuted".
  EXPECT_EQ(m.mix.Values(m.micMute), (std::vector<int32_t>{1}));
  EXPECT_EQ(m.mix.Values(m.master), (std::vector<int32_t>{1000, 1000}));
  EXPECT_EQ(m.mix.Values(m.waveOut), (std::vector<int32_t>{30000, 30000}));
  // Closed, a volume is not applied.
  out.ApplyVolume(4);
  // Camera 4 still has the default 22 although the slider stands at 31.
  EXPECT_EQ(out.volume(4), 22);
}

TEST(AudioOutput, NoPlaybackDeviceLeavesTheOutputClosedAndTheMixersAsTheyWere) {
  SilentCard silent;
  CardMixer m;
  CAudioOutput out(kSoundCard, {nullptr, &silent, &m.mix}, nullptr);
  EXPECT_FALSE(out.Open());
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(m.mix.Values(m.lineMute), (std::vector<int32_t>{0}));
  EXPECT_EQ(m.mix.Values(m.master), (std::vector<int32_t>{1000, 1000}));
  // With no device given at all, Open has to fail instead of using a null board.
  CAudioOutput none(kSoundBoard, {}, nullptr);
  EXPECT_FALSE(none.Open());
}

}  // namespace
}  // namespace dvr::search
