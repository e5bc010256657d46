// The sound track as ffmpeg and sox read it back: the recorded samples in
// order at the recorded rate, 0x80 silence for video without sound, whole
// 44.1 kHz seconds, a new file where the sound's rate changes, and no block
// written twice by a second export.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "avi_converter.h"
#include "avi_fixture.h"
#include "testing/tool_output.h"

namespace dvr::avi {
namespace {

namespace fs = std::filesystem;
using backup::RunResult;
using testing::Bytes;
using testing::Time;

class Done final : public backup::IBackupProgress {
 public:
  void OnProgress(int) override {}
  void OnAfterBackup() override {}
  void OnComplete(const Status&) override {
    std::lock_guard lock(mu_);
    done_ = true;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::minutes(3), [&] { return done_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
};

class SoundTest : public testing::AviTest {
 protected:
  // Five MJPG channels, one frame a second for 10:15:00-29. Channel 0 has
  // 8 kHz sound from second 15 to 24; channel 1 44.1 kHz sound for the whole
  // range in blocks of one second (44,100 bytes); channel 2 11,025 Hz for
  // seconds 0-9, then 22,050 Hz for seconds 10-29; channel 3 44.1 kHz from
  // second 20; channel 4, whose frames carry the rate byte 0, 8 kHz from
  // second 20.
  void SetUp() override {
    testing::AviTest::SetUp();
    if (IsSkipped()) return;
    box_ = std::make_unique<testing::BoxWriter>(dir_ / "Imagebox", 12);
    const auto frames = testing::EncodeFrames(0, 176, 144, 30);
    ASSERT_EQ(frames.size(), 30u);
    for (int s = 0; s < 30; ++s)
      for (int ch = 0; ch < 5; ++ch) box_->Add(Time(10, 15, s), ch, 0, 176, 144, ch == 4 ? 0 : 1, frames[size_t(s)]);
    box_->Write();
    for (auto f : box_->WriteAudio(0, 0, 0, Time(10, 15, 15), 10, 8000, &sound0_)) audio_.push_back(f);
    for (auto f : box_->WriteAudio(1, 0, 3, Time(10, 15, 0), 30, 44100, &sound1_)) audio_.push_back(f);
    for (auto f : box_->WriteAudio(2, 0, 1, Time(10, 15, 0), 10, 11025, &sound2a_)) audio_.push_back(f);
    for (auto f : box_->WriteAudio(2, 1, 2, Time(10, 15, 10), 20, 22050, &sound2b_)) audio_.push_back(f);
    for (auto f : box_->WriteAudio(3, 0, 3, Time(10, 15, 20), 10, 44100, &sound3_)) audio_.push_back(f);
    for (auto f : box_->WriteAudio(4, 0, 0, Time(10, 15, 20), 10, 8000, &sound4_)) audio_.push_back(f);
    // The listing order of a folder is no order: the files are paired by name.
    std::reverse(audio_.begin(), audio_.end());
  }

  RunResult Export(CAviConverter& c, bool all, int channel) {
    ConvertSettings s;
    s.allChannels = all;
    s.channel = channel;
    s.folder = dir_ / "Back" / "D_20240315_101500";
    fs::create_directories(s.folder);
    s.stem = (s.folder / "IMG00012").string();
    s.audio = audio_;
    Done done;
    EXPECT_TRUE(c.Start(s, &done));
    EXPECT_TRUE(done.Wait());
    EXPECT_TRUE(c.WaitForThread(60000));
    return c.result();
  }

  Bytes Sound(const std::string& name, std::string* format) {
    return testing::ExtractSound(dir_ / "Back" / "D_20240315_101500" / name, dir_, format);
  }

  OwnCodecSlots codecs_;
  std::unique_ptr<testing::BoxWriter> box_;
  std::vector<fs::path> audio_;
  Bytes sound0_, sound1_, sound2a_, sound2b_, sound3_, sound4_;
};

TEST_F(SoundTest, EveryChannelCarriesItsRecordedSound) {
  CAviConverter c(box_->boxPath(), box_->indexPath(), codecs_);
  ASSERT_EQ(Export(c, true, 0).kind, RunResult::kDone) << c.result().failure;
  const fs::path folder = dir_ / "Back" / "D_20240315_101500";
  const std::vector<fs::path> files = {folder / "IMG00012_MJPG_01CH_000.AVI", folder / "IMG00012_MJPG_02CH_000.AVI",
                                       folder / "IMG00012_MJPG_03CH_000.AVI", folder / "IMG00012_MJPG_03CH_001.AVI",
                                       folder / "IMG00012_MJPG_04CH_000.AVI", folder / "IMG00012_MJPG_05CH_000.AVI"};
  const std::vector<testing::Sound> sounds = testing::ExtractSounds(files, dir_);
  // Channel 0: 16 seconds of video before its sound (seconds 0-15 at one
  // frame a second) are 8 x 16 x 1024 bytes of silence, then the samples.
  Bytes want(8 * 16 * 1024, 0x80);
  want.insert(want.end(), sound0_.begin(), sound0_.end());
  EXPECT_EQ(sounds[0].format, "8000 1 8");
  EXPECT_EQ(sounds[0].samples.size(), want.size());
  EXPECT_TRUE(sounds[0].samples == want) << "channel 0's samples differ";
  const std::string stat = dvr::testing::ToolOutput(
      "sox '" + (dir_ / "IMG00012_MJPG_01CH_000.wav").string() + "' -n trim 0 16.384 stat 2>&1");
  const size_t at = stat.find("Maximum amplitude:");
  ASSERT_NE(at, std::string::npos) << stat;
  EXPECT_EQ(std::stod(stat.substr(at + 18)), 0.0) << "the gap is silence\n" << stat;
  // Channel 1: every 44,100-byte second.
  EXPECT_EQ(sounds[1].format, "44100 1 8");
  EXPECT_EQ(sounds[1].samples.size(), sound1_.size());
  EXPECT_TRUE(sounds[1].samples == sound1_) << "channel 1's samples differ";
  // Channel 2: the rate changes at the end of the first sound file, and so does the file.
  EXPECT_EQ(sounds[2].format, "11025 1 8");
  EXPECT_TRUE(sounds[2].samples == sound2a_) << sounds[2].samples.size() << " bytes";
  EXPECT_EQ(sounds[3].format, "22050 1 8");
  EXPECT_TRUE(sounds[3].samples == sound2b_) << sounds[3].samples.size() << " bytes";
  // Channel 3: 21 seconds of video before its sound (seconds 0-20) are
  // 44 x 21 x 1024 bytes of silence at 44.1 kHz.
  want.assign(44 * 21 * 1024, 0x80);
  want.insert(want.end(), sound3_.begin(), sound3_.end());
  EXPECT_EQ(sounds[4].format, "44100 1 8");
  EXPECT_EQ(sounds[4].samples.size(), want.size());
  EXPECT_TRUE(sounds[4].samples == want) << "channel 3's samples differ";
  // Channel 4: a rate byte of 0 gives no seconds of video to fill: the samples alone.
  EXPECT_EQ(sounds[5].format, "8000 1 8");
  EXPECT_TRUE(sounds[5].samples == sound4_) << sounds[5].samples.size() << " bytes";
  const auto probed = testing::ProbeAvis({files[2], files[3]});
  EXPECT_EQ(probed[0].packets, 10);
  EXPECT_EQ(probed[1].packets, 20);
}

TEST_F(SoundTest, ASecondExportWritesEachBlockOnce) {
  CAviConverter c(box_->boxPath(), box_->indexPath(), codecs_);
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Export(c, false, 1).kind, RunResult::kDone) << c.result().failure;
    std::string format;
    const Bytes got = Sound("IMG00012_MJPG_02CH_000.AVI", &format);
    EXPECT_EQ(format, "44100 1 8") << run;
    EXPECT_TRUE(got == sound1_) << "run " << run << ": " << got.size() << " bytes";
  }
}

TEST_F(SoundTest, AnIndexCountingMoreBlocksThanItHoldsGivesTheBlocksItHolds) {
  // Channel 1's index head counts 0xFFFFFFFF blocks.
  const auto inx = std::find_if(audio_.begin(), audio_.end(), [](const fs::path& f) {
    const std::string n = f.filename().string();
    return n.substr(6, 2) == "01" && f.extension() == ".INX";
  });
  ASSERT_NE(inx, audio_.end());
  {
    std::fstream f(*inx, std::ios::binary | std::ios::in | std::ios::out);
    audio::AudioIdxHeader head{};
    ASSERT_TRUE(f.read(reinterpret_cast<char*>(&head), sizeof head));
    head.blocks = 0xFFFFFFFF;
    f.seekp(0);
    ASSERT_TRUE(f.write(reinterpret_cast<const char*>(&head), sizeof head));
  }
  CAviConverter c(box_->boxPath(), box_->indexPath(), codecs_);
  ASSERT_EQ(Export(c, false, 1).kind, RunResult::kDone) << c.result().failure;
  std::string format;
  const Bytes got = Sound("IMG00012_MJPG_02CH_000.AVI", &format);
  EXPECT_EQ(format, "44100 1 8");
  EXPECT_TRUE(got == sound1_) << got.size() << " bytes";
}

TEST_F(SoundTest, SplitOutputHasNoSound) {
  CAviConverter c(box_->boxPath(), box_->indexPath(), codecs_);
  ConvertSettings s;
  s.channel = 1;
  s.limitMB = 1.4;
  s.folder = dir_ / "split";
  fs::create_directories(s.folder);
  s.stem = (s.folder / "IMG00012").string();
  s.audio = audio_;
  Done done;
  ASSERT_TRUE(c.Start(s, &done));
  ASSERT_TRUE(done.Wait());
  ASSERT_TRUE(c.WaitForThread(60000));
  const auto p = testing::ProbeAvi(s.folder / "IMG00012_MJPG_02CH_000.AVI");
  EXPECT_EQ(p.packets, 30);
  EXPECT_FALSE(p.hasAudio);
}

}  // namespace
}  // namespace dvr::avi
