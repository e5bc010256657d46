// End to end: sound recorded by the real recorder (<build>/suite/Main/Main,
// offscreen, on the demo machine's simulated audio card, a different tone
// per camera) plays in the search window with one camera from mid-minute at
// recorded speed: on the audio board of the simulated card, and on the
// sound card (the WAVE-file card). sox reads what was played: the camera's
// tone over about the span played, and its first samples are the recorded
// samples from the offset of the block covering the frame played.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QApplication>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "VELMAR2A/audio_board.h"
#include "adda/adda_card.h"
#include "audio_align.h"
#include "base/systemtime.h"
#include "demo_machine.h"
#include "hardware/simulated_machine.h"
#include "mixer/fake_mixer.h"
#include "picture_static.h"
#include "process/spawn.h"
#include "search_dlg.h"
#include "search_fixture.h"
#include "testing/tool_output.h"
#include "wave/riff_wave_file.h"
#include "wave/wave_sound.h"

namespace dvr::search {
namespace {

namespace fs = std::filesystem;
using testing::RecordingView;
using testing::SearchRoot;

fs::path BinaryDir() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return b ? fs::path(b) : fs::current_path();
}

bool Pump(const std::function<bool()>& until, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!until()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

constexpr int kCamera = 1;  // camera 2: the one played
constexpr double kTones[2] = {443, 1013};  // no whole number of periods in a block

std::vector<uint8_t> WaveData(const fs::path& path, int* bits) {
  CRiffWaveFile f;
  if (f.Open(path.c_str(), nullptr, CRiffWaveFile::kRead) != S_OK) return {};
  *bits = f.GetFormat()->wBitsPerSample;
  std::vector<uint8_t> data(f.GetDataSize());
  uint32_t n = 0;
  if (!data.empty()) f.ReadData(data.data(), uint32_t(data.size()), &n);
  data.resize(n);
  return data;
}

// The value of sox's "Rough frequency" line.
double RoughFrequency(const fs::path& wav) {
  int status = -1;
  const std::string said = dvr::testing::ToolOutput("sox '" + wav.string() + "' -n stat 2>&1", &status);
  const size_t at = said.find("Rough   frequency:");
  return status == 0 && at != std::string::npos ? std::atof(said.c_str() + at + 18) : -1;
}

double Seconds(const fs::path& wav) {
  int status = -1;
  const std::string said = dvr::testing::ToolOutput("soxi -D '" + wav.string() + "' 2>&1", &status);
  return status == 0 ? std::atof(said.c_str()) : -1;
}

// The WAVE-file card takes a write at once; a sound card takes it as fast
// as it plays, with a fifth of a second of buffer. This card does the same
// over the WAVE-file card, and tells what it holds unheard.
class PacedCard final : public sound::SoundSystem {
 public:
  explicit PacedCard(std::unique_ptr<sound::SoundSystem> inner) : inner_(std::move(inner)) {}
  std::vector<std::string> CaptureDevices(size_t limit) override { return inner_->CaptureDevices(limit); }
  Status OpenCapture(const std::string& d, uint32_t rate, std::unique_ptr<sound::CaptureStream>* out) override {
    return inner_->OpenCapture(d, rate, out);
  }
  std::vector<std::string> PlaybackDevices(size_t limit) override { return inner_->PlaybackDevices(limit); }
  Status OpenPlayback(const sound::PcmFormat& f, std::unique_ptr<sound::PlaybackStream>* out) override {
    std::unique_ptr<sound::PlaybackStream> stream;
    if (Status s = inner_->OpenPlayback(f, &stream); !s) return s;
    *out = std::make_unique<Paced>(std::move(stream), uint64_t(f.rate) * f.channels * f.bits / 8);
    return Status::Ok();
  }

 private:
  class Paced final : public sound::PlaybackStream {
   public:
    Paced(std::unique_ptr<sound::PlaybackStream> s, uint64_t bytes_per_second) : s_(std::move(s)), rate_(bytes_per_second) {}
    int64_t Write(const uint8_t* data, size_t size) override {
      const auto now = std::chrono::steady_clock::now();
      if (written_ == 0) start_ = now;
      const auto due = start_ + std::chrono::microseconds(written_ * 1'000'000 / rate_) - std::chrono::milliseconds(200);
      if (due > now) std::this_thread::sleep_until(due);
      written_ += size;
      return s_->Write(data, size);
    }
    void Drain() override { s_->Drain(); }
    void Stop() override { s_->Stop(); }
    int64_t Queued() override {
      if (written_ == 0) return 0;
      const auto heard = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
      return std::max<int64_t>(0, int64_t(written_) - heard.count() * int64_t(rate_) / 1'000'000);
    }

   private:
    std::unique_ptr<sound::PlaybackStream> s_;
    uint64_t rate_;
    uint64_t written_ = 0;
    std::chrono::steady_clock::time_point start_;
  };
  std::unique_ptr<sound::SoundSystem> inner_;
};

class SoundProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "search_sound_program_tests";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
  }

  // Two cameras with sound from the audio board, a tone each, recorded by
  // the real recorder for some seconds and ended as a session end would.
  void Record() {
    tools::DemoOptions o;
    o.cameras = 2;
    o.captureRate = 5;
    o.server = false;
    o.drives = {'D'};
    o.audioCameras = {1, 2};
    ASSERT_TRUE(tools::PrepareDemoMachine(o).ok());
    const fs::path scenario = root.root() / "tones.txt";
    std::ofstream(scenario) << "audio 1 tone " << kTones[0] << " 0.5\naudio 2 tone " << kTones[1] << " 0.5\n";
    ::setenv("DVR_SCENARIO", scenario.c_str(), 1);
    pid_t pid = 0;
    const Status spawned = SpawnProgram(BinaryDir() / "suite" / "Main" / "Main", {}, {}, &pid);
    ::unsetenv("DVR_SCENARIO");
    ASSERT_TRUE(spawned.ok()) << spawned.message();
    tools::StoreSummary s;
    const bool recorded = WaitFor([&] { return SummariseStore(&s).ok() && s.soundSeconds[kCamera] >= 9; }, 180000);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30000));
    ASSERT_TRUE(recorded) << "seconds of sound: " << s.soundSeconds[kCamera];
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  static bool WaitFor(const std::function<bool()>& pred, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  struct Played {
    SYSTEMTIME from{};    // the second clicked
    double seconds = 0;   // how long the pictures played
    fs::path boxFile;     // the camera's recorded sound
    AudioIndex index;
  };
  // Plays camera 2 in the window from a second mid-recording at recorded
  // speed for about three seconds.
  void Play(CSearchSetup& setup, const CSearchDlg::Options& options, Played* out) {
    CSearchDlg dlg(setup, options);
    dlg.show();
    ASSERT_TRUE(Pump([&] { return dlg.audioOutput().IsOpen(); }, 10000));
    CSearchModel& model = dlg.model();
    const SYSTEMTIME first = setup.record(0).firstEntry.time;
    model.OnDayChosen(first.wDay, 0);
    model.OnRowDblClk(0);
    const BoxListEntry box = setup.boxEntry(model.dayList()[uint32_t(model.chosenRow())].box);
    const std::string folder = NamesOfBox(box).audioFolder;
    const fs::path inx = setup.paths().Map(audio::AudioFileName(folder, BoxNumber(box), kCamera, 0, "INX"));
    out->boxFile = setup.paths().Map(audio::AudioFileName(folder, BoxNumber(box), kCamera, 0, "BOX"));
    ASSERT_TRUE(ReadAudioIndex(inx, &out->index));
    ASSERT_GE(out->index.entries.size(), 8u);
    // The first whole second at least three seconds into the sound. It can
    // lie in a later minute or hour than the first pictures, as the clock
    // reads when the recording began.
    const int64_t sound_ms = UnixMsFromSystemTime(FromAudioTime(out->index.entries.front().start));
    ASSERT_GE(sound_ms, 0);
    const SYSTEMTIME at = SystemTimeFromUnixMs((sound_ms + 3000 + 999) / 1000 * 1000);
    ASSERT_TRUE(SameDay(at, first)) << "the recording ran past midnight";
    ASSERT_TRUE(model.hourFlag(kCamera, at.wHour)) << "hour " << at.wHour;
    model.OnCameraHourDblClk(kCamera, at.wHour + 1);
    ASSERT_TRUE(Pump([&] { return !dlg.picture()->image().isNull(); }, 60000));
    // Paused, the minute and second grids move the position; the pause button plays on from there.
    model.OnPlayButton(kIdPlay);
    model.OnPlayButton(kIdPause);
    ASSERT_TRUE(Pump([&] { return model.engine().state().playMode == kModePaused; }, 10000));
    if (model.currentMinute() != at.wMinute) model.OnMinuteClick(at.wMinute);
    ASSERT_EQ(model.currentMinute(), at.wMinute);
    int second = -1;
    for (int s = at.wSecond; s < 60 && second < 0; ++s)
      if (model.secondColor(s) != kCellWhite) second = s;
    ASSERT_GE(second, 0);
    model.OnSecondClick(second);
    out->from = at;
    out->from.wSecond = uint16_t(second);
    const auto start = std::chrono::steady_clock::now();
    model.OnPlayButton(kIdPause);  // plays on
    ASSERT_TRUE(Pump([&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(3); }, 10000));
    // The camera's sound plays with its pictures (read under the playback
    // lock: the playback thread changes what the road shows).
    bool audio_on = false;
    int file_set = -1;
    model.engine().RunLocked([&] {
      audio_on = model.engine().audio().audioOn();
      file_set = model.engine().audio().fileSet();
    });
    EXPECT_TRUE(audio_on);
    EXPECT_EQ(file_set, 0);
    model.OnPlayButton(kIdPause);
    out->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The sound stops with the pause.
    ASSERT_TRUE(Pump([&] { return !dlg.audioOutput().ClipPlaying(); }, 10000));
  }

  // What was played: the camera's tone over about the span played, from
  // the recorded samples of a block that covers the second clicked.
  void Check(const fs::path& played, const Played& p) {
    int bits = 0;
    const std::vector<uint8_t> data = WaveData(played, &bits);
    ASSERT_FALSE(data.empty());
    const double frequency = RoughFrequency(played);
    EXPECT_NEAR(frequency, kTones[kCamera], kTones[kCamera] * 0.05);
    const double seconds = Seconds(played);
    EXPECT_GT(seconds, p.seconds - 1.5);
    EXPECT_LT(seconds, p.seconds + 1.5);
    std::printf("played %.2f s of sound (rough frequency %.0f Hz) over %.2f s of pictures from %02d:%02d:%02d\n",
                seconds, frequency, p.seconds, p.from.wHour, p.from.wMinute, p.from.wSecond);
    int recorded_bits = 0;
    const std::vector<uint8_t> recorded = WaveData(p.boxFile, &recorded_bits);
    ASSERT_EQ(recorded_bits, 8);
    // The first samples played, as the recorded 8-bit samples.
    constexpr size_t kSamples = 800;
    std::vector<uint8_t> first(kSamples);
    ASSERT_GE(data.size(), kSamples * size_t(bits / 8));
    for (size_t i = 0; i < kSamples; ++i) first[i] = bits == 16 ? uint8_t(data[2 * i + 1] ^ 0x80) : data[i];
    if (bits == 16) {
      for (size_t i = 0; i < kSamples; ++i) EXPECT_EQ(data[2 * i], 0) << i;  // widened: low byte 0
    }
    int matched = -1;
    for (size_t k = 0; k < p.index.entries.size() && matched < 0; ++k) {
      const uint32_t at = p.index.entries[k].offset;
      if (size_t(at) + kSamples <= recorded.size() &&
          std::equal(first.begin(), first.end(), recorded.begin() + std::ptrdiff_t(at)))
        matched = int(k);
    }
    ASSERT_GE(matched, 0) << "the first samples played are no block's";
    // The block covers the frames played first: the second clicked, or just after.
    const auto& block = p.index.entries[size_t(matched)];
    EXPECT_LE(MsBetween(FromAudioTime(block.start), p.from), 1000) << "block " << matched;
    EXPECT_GE(MsBetween(FromAudioTime(block.end), p.from), -1000) << "block " << matched;
  }

  SearchRoot root;
  static inline QApplication* app = nullptr;
};

TEST_F(SoundProgram, RecordedSoundPlaysWithItsPicturesOnTheBoardAndOnTheSoundCard) {
  ASSERT_TRUE(dvr::testing::HaveTool("sox"));
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  ASSERT_NO_FATAL_FAILURE(Record());
  CSearchSetup setup(root.where(), root.paths());
  std::vector<SetupMessage> messages;
  ASSERT_TRUE(setup.LoadSetup(&messages)) << messages.front().text;
  ASSERT_EQ(setup.common.audioSource, 0);
  const fs::path dir = BinaryDir() / "search_sound";
  fs::create_directories(dir);
  CSearchDlg::Options o;
  o.folder = BinaryDir() / "suite" / "Search";
  {
    SCOPED_TRACE("audio board");
    // The audio board on the simulated card, which keeps what it plays.
    hardware::SimulatedMachine machine(RealClock(), {}, nullptr);
    machine.Install();
    const fs::path played = dir / "board.wav";
    fs::remove(played);
    ASSERT_TRUE(machine.addaCard().SetPlaybackSink(0, played.string()).ok());
    varo::CAudioBoard board(std::make_unique<varo::CVaroLog>());
    o.audio = {&board, nullptr, nullptr};
    Played p;
    ASSERT_NO_FATAL_FAILURE(Play(setup, o, &p));
    ASSERT_TRUE(machine.addaCard().SetPlaybackSink(0, "").ok());
    Check(played, p);
  }
  {
    SCOPED_TRACE("sound card");
    setup.common.audioSource = 1;
    const fs::path played = dir / "card.wav";
    fs::remove(played);
    auto card = std::make_unique<PacedCard>(sound::MakeWaveFileSoundSystem(RealClock(), "", played.string()));
    mixer::FakeMixer mixer;
    o.audio = {nullptr, card.get(), &mixer};
    Played p;
    ASSERT_NO_FATAL_FAILURE(Play(setup, o, &p));
    card.reset();  // the card's file is complete
    Check(played, p);
  }
}

}  // namespace
}  // namespace dvr::search
