// The audio page's model, the waveform's drawing and verdict, and the sound
// card's ring, without a capture thread.
#include "audio_page.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "audio_ports.h"
#include "waveform.h"

namespace dvr::setup {
namespace {

struct View : AudioPageView {
  int page = 5;
  std::vector<bool> timer;
  int redraws = 0;
  std::vector<std::string> messages;
  void SetTimer(bool on) override { timer.push_back(on); }
  void RedrawWaveform() override { ++redraws; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  int RecordedPage() const override { return page; }
};

// The board library as the page sees it; OpenBoard answers as told.
struct Board : audio::AudioBoardPort {
  int openResult = 1;
  int opens = 0, closes = 0;
  int OpenBoard() override { return ++opens, openResult; }
  int CloseBoard() override { return ++closes, 1; }
  void SetBoard(uint32_t, const int32_t*) override {}
  int SetCaptureBuffer(uint32_t, uint8_t** a) override { return *a = buffer.data(), 1; }
  int SetCaptureInit(uint32_t, uint32_t, uint32_t, uint32_t) override { return 1; }
  int GetCapturePosition(uint32_t, int32_t*) override { return 0; }
  int SetCaptureStop(uint32_t) override { return 1; }
  int SetCaptureVolume(uint32_t, uint32_t) override { return 1; }
  int SetLiveVolume(uint32_t, uint32_t) override { return 1; }
  int SetLiveStatus(uint32_t) override { return 1; }
  std::array<uint8_t, 4096> buffer{};
};

class AudioPageTest : public ::testing::Test {
 protected:
  AudioPage& Make(int source, bool usb = false) {
    records_.common.audioSource = uint8_t(source);
    CAudioCapture::Services s;
    s.board = &board_;
    s.message = [this](const std::string& t) { view_.messages.push_back(t); };
    page_ = std::make_unique<AudioPage>(records_, s, view_);
    AudioPage::Options o;
    o.usb = usb;
    std::array<int32_t, 16> flags{};
    flags.fill(1);
    page_->Init(o, flags);
    return *page_;
  }
  std::array<uint8_t, 16> AudioOn() const {
    std::array<uint8_t, 16> on{};
    for (int c = 0; c < 16; ++c) on[c] = records_.camera[c].audioOn;
    return on;
  }
  SetupRecords records_;
  View view_;
  Board board_;
  std::unique_ptr<AudioPage> page_;
};

TEST_F(AudioPageTest, BlocksAreConvertedAndShownInChunks) {
  view_.page = 3;  // no monitor: the blocks come straight from the test
  struct Case {
    int source;
    bool usb;
    std::vector<uint8_t> block;
    std::vector<int8_t> shown;
  };
  const Case cases[] = {
      {0, false, {0x34, 0x12, 0xFF, 0x80, 0x00, 0x7F}, {0x12, -128, 127}},  // the high byte of each sample
      {1, false, {0, 128, 255, 200}, {-128, 0, 127, 72}},                    // byte - 128
      {0, true, {0, 128, 255}, {-128, 0, 127}},                              // the USB box: 8-bit always
  };
  for (const Case& c : cases) {
    AudioPage& page = Make(c.source, c.usb);
    page.OnAudioBlock(c.block.data(), c.block.size(), 0);
    page.OnTimer();
    for (size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(page.display()[i], c.shown[i]) << c.source << " " << i;
    EXPECT_EQ(page.display()[c.shown.size()], 0);
  }

  // A sound card block of 8000 bytes: 15 chunks of 512, then a tail of 320
  // that stays until the next block.
  AudioPage& page = Make(1);
  std::vector<uint8_t> block(8000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i / 512 + 129);
  page.OnAudioBlock(block.data(), block.size(), 0);
  const int before = view_.redraws;
  for (int tick = 0; tick < 15; ++tick) {
    page.OnTimer();
    EXPECT_EQ(page.display()[0], tick + 1);
    EXPECT_EQ(page.display()[511], tick + 1);
    EXPECT_EQ(page.display()[512], 0);
  }
  for (int tick = 0; tick < 3; ++tick) {
    page.OnTimer();
    EXPECT_EQ(page.display()[319], 16);
    EXPECT_EQ(page.display()[320], 0);
  }
  EXPECT_EQ(view_.redraws - before, 18);

  // Blocks of 102400 bytes or more are dropped; another camera's block clears.
  std::vector<uint8_t> big(102400, 255);
  page.OnAudioBlock(big.data(), big.size(), 0);
  page.OnTimer();
  EXPECT_EQ(page.display()[0], 16);
  page.OnAudioBlock(block.data(), block.size(), 4);
  page.OnTimer();
  EXPECT_EQ(page.display()[0], 0);
  page.OnTimer();
  EXPECT_EQ(page.display()[0], 0);
}

TEST_F(AudioPageTest, TheSoundCardRecordsOnlyTheLowestCameraWithAudio) {
  for (int c : {1, 4, 8}) records_.camera[c].audioOn = 1;  // cameras 2, 5 and 9
  AudioPage& page = Make(0);
  records_.common.audioSource = 1;
  page.ApplyAudioSource();
  EXPECT_EQ(AudioOn(), (std::array<uint8_t, 16>{0, 1}));
  records_.common.audioSource = 0;
  page.ApplyAudioSource();  // back to the board: every flag as it was
  EXPECT_EQ(AudioOn(), (std::array<uint8_t, 16>{0, 1, 0, 0, 1, 0, 0, 0, 1}));

  // With the sound card, showing a camera above the lowest one with audio
  // takes its audio away; switching audio on below leaves both until the
  // higher one is shown again.
  AudioPage& card = Make(1);
  card.SelectCamera(4);
  EXPECT_FALSE(card.check());
  EXPECT_FALSE(card.rateEnabled());
  EXPECT_EQ(records_.camera[4].audioOn, 0);
  card.SelectCamera(0);
  card.OnAudioCheck(true);
  EXPECT_TRUE(card.check());
  EXPECT_EQ(records_.camera[1].audioOn, 1);
  card.SelectCamera(1);
  EXPECT_EQ(records_.camera[1].audioOn, 0);
  EXPECT_EQ(records_.camera[0].audioOn, 1);
}

TEST_F(AudioPageTest, AllSpinSliderAndOutputs) {
  AudioPage& page = Make(0);
  // "All" on a camera without audio switches audio off everywhere, nothing else.
  records_.camera[6].audioOn = 1;
  records_.camera[6].audioTrigger = 9;
  page.OnAll();
  EXPECT_EQ(records_.camera[6].audioOn, 0);
  EXPECT_EQ(records_.camera[6].audioTrigger, 9);
  // With audio everything is copied (the board: audio on for every camera).
  page.OnAudioCheck(true);
  page.OnRateCheck(2);
  page.OnOutputButton(1);
  page.OnOutputButton(10);
  page.OnDurationSlider(255);
  EXPECT_EQ(page.durationText(), "42 : 30");
  page.OnAll();
  for (const CameraInfo& c : records_.camera) {
    EXPECT_EQ(c.audioOn, 1);
    EXPECT_EQ(c.audioRate, 2);
    EXPECT_EQ(c.audioOutputs[0], 0x01);
    EXPECT_EQ(c.audioOutputs[1], 0x02);
    EXPECT_EQ(c.audioOutputHold, 255);
  }
  EXPECT_EQ(AudioDurationText(1), "00 : 10");

  // The level spin stops at its ends.
  records_.camera[0].audioTrigger = 127;
  page.SelectCamera(0);
  page.OnLevelSpin(+1);
  EXPECT_EQ(records_.camera[0].audioTrigger, 127);
  records_.camera[0].audioTrigger = 0;
  page.SelectCamera(0);
  page.OnLevelSpin(-1);
  EXPECT_EQ(page.level(), 0);
  page.OnLevelSpin(+1);
  EXPECT_EQ(records_.camera[0].audioTrigger, 1);

  // Output buttons: as many as the sensor page's flags that are exactly 1.
  std::array<int32_t, 16> flags{1, 1, 2, 1, 0, -1, 1};
  page.EnableOutputButtons(flags);
  EXPECT_EQ(page.enabledOutputs(), 4);
}

TEST_F(AudioPageTest, TheMonitorRunsOnlyWhileThePageIsShownAndABoardThatFailsIsTriedAgain) {
  records_.camera[0].audioOn = 1;
  view_.page = 2;
  AudioPage& page = Make(0);
  EXPECT_TRUE(view_.timer.empty());
  EXPECT_EQ(board_.opens, 0);

  view_.page = 5;
  board_.openResult = 0;
  page.SetMonitor(true);
  page.OnTimer();  // the first tick opens the board: it fails, quietly
  EXPECT_FALSE(page.monitorOpen());
  EXPECT_TRUE(view_.messages.empty());
  board_.openResult = 1;
  page.SelectCamera(0);  // a camera change tries again
  EXPECT_TRUE(page.monitorOpen());
  ASSERT_NE(page.capture(), nullptr);
  EXPECT_TRUE(page.capture()->threadRunning());
  view_.page = 4;
  page.SetMonitor(false);
  EXPECT_FALSE(page.monitorOpen());
  EXPECT_EQ(page.capture(), nullptr);
  EXPECT_EQ(board_.closes, 1);
  EXPECT_EQ(view_.timer.back(), false);
}

TEST_F(AudioPageTest, NoSoundCardShowsItsMessageAndNoMonitor) {
  records_.camera[0].audioOn = 1;
  view_.page = 1;
  AudioPage& page = Make(1);  // no sound system at all
  view_.page = 5;
  page.SetMonitor(true);
  page.OnTimer();
  EXPECT_EQ(view_.messages, std::vector<std::string>{"Error initializing DirectSound.  Sample will now exit."});
  EXPECT_FALSE(page.monitorOpen());
  EXPECT_EQ(page.capture(), nullptr);
}

TEST(WaveformTest, LinesPointsAndVerdict) {
  WaveformModel w;
  w.Resize(512, 256);
  bool painted = false;
  const auto paint = [&](const WaveformModel&) { painted = true; };
  // Level 0: both lines on the middle row; a flat line is inside.
  ASSERT_TRUE(w.Draw(0, nullptr, 0, paint));
  EXPECT_TRUE(painted);
  EXPECT_EQ(w.upperLineY(), 128);
  EXPECT_EQ(w.lowerLineY(), 128);
  EXPECT_FALSE(w.outside());
  EXPECT_EQ(w.points().size(), 1u + 128u);

  struct Case {
    int level;
    int8_t sample;
    bool halved, outside;
  };
  const Case cases[] = {{50, 50, false, false}, {50, 51, false, true}, {50, -51, false, true},
                        {50, -50, false, false}, {1, -3, true, false}, {0, -3, true, true}};
  for (const Case& c : cases) {
    std::array<int8_t, 512> s{};
    s[8] = c.sample;  // a plotted sample (every fourth)
    s[9] = 127;       // one that is not plotted
    w.SetHalved(c.halved);
    ASSERT_TRUE(w.Draw(c.level, s.data(), 512, {}));
    EXPECT_EQ(w.outside(), c.outside) << c.level << " " << int(c.sample);
    EXPECT_EQ(w.points()[3].y, 128 - (c.halved ? c.sample / 2 : c.sample));
  }
  EXPECT_EQ(w.points()[3].y, 129);  // -3 / 2 = -1
  // Without samples the level stays and the line is flat.
  w.Draw(0, nullptr, 0, {});
  EXPECT_EQ(w.level(), 0);
  w.Draw(40, std::array<int8_t, 4>{}.data(), 4, {});
  w.Draw(7, nullptr, 0, {});
  EXPECT_EQ(w.upperLineY(), 88);
  // A draw while one runs returns at once.
  bool inner = true;
  w.Draw(10, std::array<int8_t, 4>{}.data(), 4, [&](const WaveformModel& m) {
    inner = const_cast<WaveformModel&>(m).Draw(20, nullptr, 0, {});
  });
  EXPECT_FALSE(inner);
  EXPECT_EQ(w.level(), 10);
}

TEST(SoundCaptureRingTest, WholeBlocksOnlyAndAWrapInTwoRegions) {
  SoundCaptureRing ring(8000, 16);
  std::vector<std::pair<uint32_t, uint32_t>> regions;  // offset of the first byte's value, length
  const auto read = [&](const uint8_t* d, uint32_t n) { regions.push_back({d[0], n}); };
  std::vector<uint8_t> data(128000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i / 8000);
  EXPECT_EQ(ring.Write(data.data(), 7999), 7999u);
  EXPECT_FALSE(ring.ReadWholeBlocks(read));  // less than one block
  EXPECT_EQ(ring.Write(data.data() + 7999, 120001 - 7999), 120001u - 7999u);
  EXPECT_TRUE(ring.ReadWholeBlocks(read));  // 15 blocks, 1 byte left
  EXPECT_EQ(ring.readOffset(), 120000u);
  regions.clear();
  // Two and a half blocks more: the range wraps the end of the buffer.
  std::vector<uint8_t> more(20000);
  for (size_t i = 0; i < more.size(); ++i) more[i] = uint8_t(i < 7999 ? 15 : 20 + (i - 7999) / 8000);
  EXPECT_EQ(ring.Write(more.data(), uint32_t(more.size())), 20000u);
  EXPECT_TRUE(ring.ReadWholeBlocks(read));
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0], (std::pair<uint32_t, uint32_t>{15, 8000}));
  EXPECT_EQ(regions[1], (std::pair<uint32_t, uint32_t>{20, 8000}));
  EXPECT_EQ(ring.readOffset(), (120000u + 16000u) % 128000u);
  EXPECT_EQ(ring.pending(), 4001u);
  // A full ring takes nothing more until it is read.
  SoundCaptureRing small(4, 2);
  EXPECT_EQ(small.Write(data.data(), 10), 8u);
  EXPECT_EQ(small.Write(data.data(), 1), 0u);
}

}  // namespace
}  // namespace dvr::setup
