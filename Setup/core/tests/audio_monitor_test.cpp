// The audio monitor on real sources: the audio board library on the
// simulated card, and the sound card's WAVE-file stand-in playing a file sox
// made; the level lamp's verdict, a card that stops delivering, and many
// starts, stops and camera changes (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "VELMAR2A/audio_board.h"
#include "adc16lib/adda_exports.h"
#include "adda/adda_card.h"
#include "audio_page.h"
#include "audio_ports.h"
#include "waveform.h"
#include "wave/wave_sound.h"

namespace dvr::setup {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Moves the virtual clock on in small steps while the test runs.
class Advancer {
 public:
  explicit Advancer(VirtualClock& clock) : thread_([this, &clock] {
    while (!stop_) {
      clock.Advance(2);
      std::this_thread::sleep_for(200us);
    }
  }) {}
  ~Advancer() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The page's window: draws into a waveform of the page's size and hands the
// verdict back, as the real view does.
struct View : AudioPageView {
  AudioPage* page = nullptr;
  WaveformModel wave;
  int draws = 0;
  std::vector<std::string> messages;
  View() { wave.Resize(512, 256); }
  void SetTimer(bool) override {}
  void RedrawWaveform() override {
    wave.Draw(page->level(), page->display().data(), 512, {});
    page->SetLamp(wave.outside());
    ++draws;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  int RecordedPage() const override { return 5; }
};

struct Machine {
  VirtualClock clock;
  std::shared_ptr<sim::Scenario> scenario = std::make_shared<sim::Scenario>();
  std::shared_ptr<sim::AddaCard> card;
  std::unique_ptr<sim::SimAddaDriver> driver;
  varo::CAudioBoard board{std::make_unique<varo::CVaroLog>("")};
  audio::VaroBoardPort port{board};
  Machine() {
    scenario->SetOrigin(0);
    card = std::make_shared<sim::AddaCard>(clock, scenario);
    driver = std::make_unique<sim::SimAddaDriver>(std::vector<std::shared_ptr<sim::AddaCard>>{card});
    adda::UseAddaDriver(driver.get());
  }
  ~Machine() { adda::UseAddaDriver(nullptr); }
};

// Ticks the page's timer (this thread stands for the user-interface thread)
// until `done` holds or 20 s have passed.
bool TickUntil(AudioPage& page, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    page.OnTimer();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class AudioMonitorTest : public ::testing::Test {
 protected:
  void Open(int source, sound::SoundSystem* sound, Clock& clock, audio::AudioBoardPort* board) {
    records_.common.audioSource = uint8_t(source);
    CAudioCapture::Services s{board, sound, &clock, [this](const std::string& t) { view_.messages.push_back(t); }};
    page_ = std::make_unique<AudioPage>(records_, s, view_);
    view_.page = page_.get();
    page_->Init({}, {});
    page_->SetMonitor(true);
  }
  // Shows `camera` at `level` until `blocks` more board halves of it have come
  // and been drawn; the lamp's state then.
  bool LampAfterBoardBlocks(Machine& m, int camera, int level, int blocks) {
    records_.camera[camera].audioTrigger = uint8_t(level);
    page_->SelectCamera(camera);
    const uint64_t from = m.card->HalvesDone(16 + camera);
    bool lit = false;
    EXPECT_TRUE(TickUntil(*page_, [&] {
      lit = lit || page_->lamp();
      return m.card->HalvesDone(16 + camera) >= from + uint64_t(blocks) && view_.draws > 0;
    }));
    for (int i = 0; i < 4; ++i) page_->OnTimer();  // the last block's chunks
    return lit || page_->lamp();
  }

  SetupRecords records_;
  View view_;
  std::unique_ptr<AudioPage> page_;
};

TEST_F(AudioMonitorTest, TheBoardLightsTheLampOnlyForSoundBeyondTheLevel) {
  Machine m;
  m.card->SetSource(2, sim::AudioSource{sim::AudioSource::Kind::kTone, 500, 0.5, ""});  // camera 3: +-64
  m.card->SetSource(1, sim::AudioSource{sim::AudioSource::Kind::kTone, 500, 0.0, ""});  // camera 2: silent
  records_.camera[1].audioOn = records_.camera[2].audioOn = 1;
  Advancer advance(m.clock);
  Open(0, nullptr, m.clock, &m.port);
  EXPECT_TRUE(LampAfterBoardBlocks(m, 2, 50, 4));
  EXPECT_FALSE(LampAfterBoardBlocks(m, 1, 50, 4));
  EXPECT_FALSE(LampAfterBoardBlocks(m, 2, 70, 4));
  ASSERT_NE(page_->capture(), nullptr);
  page_->SetMonitor(false);
  EXPECT_EQ(page_->capture(), nullptr);
  EXPECT_FALSE(m.card->Running(16 + 2));
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(AudioMonitorTest, ACardThatStopsDeliveringStillLetsTheMonitorStop) {
  Machine m;
  m.scenario->AddFault("adda_stalled", 0);
  records_.camera[2].audioOn = 1;
  Advancer advance(m.clock);
  Open(0, nullptr, m.clock, &m.port);
  page_->SelectCamera(2);
  ASSERT_NE(page_->capture(), nullptr);
  ASSERT_TRUE(page_->capture()->threadRunning());
  // The capture thread waits for a block that does not come.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (m.card->Waiters(16 + 2) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(m.card->Waiters(16 + 2), 1);
  page_->SelectCamera(2);  // a camera change stops the waiting thread and starts another
  page_->SetMonitor(false);
  EXPECT_EQ(page_->capture(), nullptr);
  EXPECT_EQ(m.card->Waiters(16 + 2), 0);
}

TEST_F(AudioMonitorTest, ManyStartsStopsAndCameraChanges) {
  Machine m;
  for (int c : {1, 2}) {
    records_.camera[c].audioOn = 1;
    m.card->SetSource(c, sim::AudioSource{sim::AudioSource::Kind::kTone, 440, 0.3, ""});
  }
  Advancer advance(m.clock);
  Open(0, nullptr, m.clock, &m.port);
  for (int i = 0; i < 50; ++i) {
    page_->SelectCamera(1 + i % 2);
    page_->SetMonitor(true);
    page_->OnTimer();
    if (i % 5 == 0) {
      const uint64_t from = m.card->HalvesDone(16 + 1 + i % 2);
      EXPECT_TRUE(TickUntil(*page_, [&] { return m.card->HalvesDone(16 + 1 + i % 2) > from; }));
    }
    page_->SetMonitor(false);
  }
  EXPECT_EQ(page_->capture(), nullptr);
}

// A sink that keeps the lengths of the blocks it got.
struct Lengths : AudioBlockSink {
  std::mutex mu;
  std::vector<size_t> got;
  void OnAudioBlock(const uint8_t*, size_t length, int) override {
    std::lock_guard l(mu);
    got.push_back(length);
  }
  size_t count() {
    std::lock_guard l(mu);
    return got.size();
  }
};

TEST_F(AudioMonitorTest, TheSoundCardPathOnAFileSoxMade) {
  if (std::system("command -v sox > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const fs::path dir = fs::temp_directory_path() / ("audio-monitor-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path tone = dir / "tone.wav";
  ASSERT_EQ(std::system(("sox -n -r 8000 -b 8 -c 1 -e unsigned-integer '" + tone.string() +
                         "' synth 3 sine 500 vol 0.5").c_str()),
            0);
  VirtualClock clock;
  auto card = sound::MakeWaveFileSoundSystem(clock, tone.string(), "");
  Advancer advance(clock);
  {
    // Whole 8000-byte blocks, once a second of the card's time.
    Lengths sink;
    CAudioCapture capture({nullptr, card.get(), &clock, {}});
    ASSERT_EQ(capture.Open(&sink, 4, kAudioSourceSoundCard), 1);
    // Format index 0: 8000 Hz, 8-bit, mono; a block of one second, 16 of them.
    EXPECT_EQ(capture.format().nSamplesPerSec, 8000u);
    EXPECT_EQ(capture.format().nChannels, 1);
    EXPECT_EQ(capture.format().wBitsPerSample, 8);
    EXPECT_EQ(capture.format().nBlockAlign, 1);
    EXPECT_EQ(capture.format().nAvgBytesPerSec, 8000u);
    EXPECT_EQ(capture.bytesPerSecond(), 8000u);
    EXPECT_EQ(capture.notifyBytes(), 8000u);
    EXPECT_EQ(capture.bufferBytes(), 128000u);
    ASSERT_TRUE(capture.Halt());
    capture.Run(true);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (sink.count() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    ASSERT_GE(sink.count(), 3u);
    for (size_t n : sink.got) EXPECT_EQ(n, 8000u);
  }  // destroyed while running: stopped and closed
  // The page's verdicts on the same sound: beyond level 50, inside 70.
  records_.camera[0].audioOn = 1;
  for (auto [level, lit] : {std::pair{50, true}, std::pair{70, false}}) {
    records_.camera[0].audioTrigger = uint8_t(level);
    Open(1, card.get(), clock, nullptr);
    const int before = view_.draws;
    bool seen = false;
    EXPECT_TRUE(TickUntil(*page_, [&] {
      seen = seen || page_->lamp();
      return view_.draws >= before + 20;  // more than one block's 16 drawings
    }));
    EXPECT_EQ(seen, lit) << level;
    page_->SetMonitor(false);
  }
  EXPECT_TRUE(view_.messages.empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dvr::setup
