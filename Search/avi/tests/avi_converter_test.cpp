// The export of a box as others read it: ffprobe for codec tags, rates,
// packet counts and key flags, ffmpeg for decoding every packet and the
// first picture's type, ImageMagick for the time stamp, xorriso for a CD.
#include "avi_converter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "avi_fixture.h"
#include "cdburn/cd_engine.h"
#include "testing/tool_output.h"
#include "time_stamp.h"

namespace dvr::avi {
namespace {

namespace fs = std::filesystem;
using backup::RunResult;
using dvr::testing::HaveTool;
using dvr::testing::ToolOutput;
using testing::Bytes;
using testing::Probed;
using testing::Time;

// What the worker reports, from its thread.
class Sink final : public backup::IBackupProgress {
 public:
  void OnProgress(int percent) override {
    std::function<void(int)> hook;
    {
      std::lock_guard lock(mu_);
      progress_.push_back(percent);
      hook = onProgress;
    }
    if (hook) hook(percent);
  }
  void OnAfterBackup() override {
    std::lock_guard lock(mu_);
    ++after_;
  }
  void OnComplete(const Status& result) override {
    std::lock_guard lock(mu_);
    done_ = result;
    cv_.notify_all();
  }
  std::optional<Status> WaitDone() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::minutes(3), [&] { return done_.has_value(); });
    return done_;
  }
  std::vector<int> progress() {
    std::lock_guard lock(mu_);
    return progress_;
  }
  int after() {
    std::lock_guard lock(mu_);
    return after_;
  }
  std::function<void(int)> onProgress;  // set before the start

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int> progress_;
  std::optional<Status> done_;
  int after_ = 0;
};

// The four-channel boxes are made once for all tests (our encoders are the
// slow part of making them); each test exports into a folder of its own.
class ConverterTest : public testing::AviTest {
 protected:
  static void TearDownTestSuite() {
    for (auto* box : {&patterned_, &black_}) box->reset();
    std::error_code ec;
    if (!shared_.empty()) fs::remove_all(shared_, ec);
  }

  // Four channels, 5 frames a second for 10:15:10-12, interleaved per
  // moment: MJPG 352 x 240; kind 1 352 x 240 turning 176 x 144 at 11.400;
  // bare box pictures as kind 2 (352 x 240) and kind 3 (704 x 480). Black
  // pictures, or the test pattern.
  void UseFourChannels(bool black = false) {
    auto& made = black ? black_ : patterned_;
    if (!made) {
      if (shared_.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "dvr-avi-boxes-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        shared_ = tmpl;
      }
      made = MakeFourChannels(shared_ / (black ? "black" : "pattern"), black);
      ASSERT_TRUE(made);
    }
    box_ = made.get();
  }

  static std::unique_ptr<testing::BoxWriter> MakeFourChannels(const fs::path& folder, bool black) {
    auto box = std::make_unique<testing::BoxWriter>(folder, 12);
    auto src = [&](int w, int h) {
      return black ? test::UyvySource([w, h](int) { return testing::GreyUyvy(w, h, 0x10); }) : test::UyvySource{};
    };
    const auto mjpg = testing::EncodeFrames(0, 352, 240, 15, 10, src(352, 240));
    auto mp4 = testing::EncodeFrames(1, 352, 240, 7, 10, src(352, 240));
    const auto small = testing::EncodeFrames(1, 176, 144, 8, 10, src(176, 144));
    mp4.insert(mp4.end(), small.begin(), small.end());
    const auto bare = testing::EncodeFrames(2, 352, 240, 15, 10, src(352, 240));
    const auto d1 = testing::EncodeFrames(3, 704, 480, 15, 10, src(704, 480));
    if (mjpg.size() + mp4.size() + bare.size() + d1.size() != 60u) {
      ADD_FAILURE() << "the encoders made too few frames";
      return nullptr;
    }
    for (int i = 0; i < 15; ++i) {
      const SYSTEMTIME t = Time(10, 15, 10 + i / 5, (i % 5) * 200);
      box->Add(t, 0, 0, 352, 240, 5, mjpg[size_t(i)]);
      box->Add(t, 1, 1, i < 7 ? 352 : 176, i < 7 ? 240 : 144, 5, mp4[size_t(i)]);
      box->Add(t, 2, 2, 352, 240, 5, bare[size_t(i)]);
      box->Add(t, 3, 3, 704, 480, 5, d1[size_t(i)]);
    }
    box->Write();
    return box;
  }

  // A box of the test's own.
  testing::BoxWriter& OwnBox(uint32_t number) {
    own_ = std::make_unique<testing::BoxWriter>(dir_ / "Imagebox", number);
    box_ = own_.get();
    return *own_;
  }

  std::unique_ptr<CAviConverter> Converter() {
    return std::make_unique<CAviConverter>(box_->boxPath(), box_->indexPath(), codecs_, writer_.get());
  }

  ConvertSettings Settings(bool all, int channel, bool stamp, double limit = 0) {
    ConvertSettings s;
    s.allChannels = all;
    s.channel = channel;
    s.timeStamp = stamp;
    s.limitMB = limit;
    s.folder = dir_ / "Back" / "D_20240315_101500";
    fs::create_directories(s.folder);
    s.stem = (s.folder / "IMG00012").string();
    return s;
  }

  RunResult Run(CAviConverter& c, ConvertSettings s) {
    Sink sink;
    EXPECT_TRUE(c.Start(std::move(s), &sink));
    std::optional<Status> done = sink.WaitDone();
    EXPECT_TRUE(done.has_value());
    EXPECT_TRUE(c.WaitForThread(60000));
    return c.result();
  }

  std::vector<std::string> Names(const ConvertSettings& s) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(s.folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<fs::path> Paths(const ConvertSettings& s) {
    std::vector<fs::path> paths;
    for (const auto& name : Names(s)) paths.push_back(s.folder / name);
    return paths;
  }

  OwnCodecSlots codecs_;
  std::unique_ptr<backup::CCDWriter> writer_;
  testing::BoxWriter* box_ = nullptr;
  std::unique_ptr<testing::BoxWriter> own_;
  static inline fs::path shared_;
  static inline std::unique_ptr<testing::BoxWriter> patterned_, black_;
};

TEST_F(ConverterTest, CopiesEveryChannelAsRecorded) {
  ASSERT_NO_FATAL_FAILURE(UseFourChannels());
  auto c = Converter();
  ASSERT_TRUE(c->indexStatus()) << c->indexStatus().message();
  const ConvertSettings s = Settings(true, 0, false);
  Sink sink;
  ASSERT_TRUE(c->Start(s, &sink));
  ASSERT_TRUE(sink.WaitDone().has_value());
  ASSERT_TRUE(c->WaitForThread(60000));
  ASSERT_EQ(c->result().kind, RunResult::kDone) << c->result().failure;
  EXPECT_EQ(c->skipped(), 0u);
  EXPECT_EQ(sink.after(), 1) << "every entry walked with all channels";
  ASSERT_FALSE(sink.progress().empty());
  EXPECT_EQ(sink.progress().front(), 0);
  EXPECT_EQ(sink.progress().back(), 59 * 101 / 60);

  EXPECT_EQ(Names(s), (std::vector<std::string>{"IMG00012_MJPG_01CH_000.AVI", "IMG00012_MPEG4S_03CH_000.AVI",
                                                "IMG00012_MPEG4S_04CH_000.AVI", "IMG00012_MPEG4_02CH_000.AVI",
                                                "IMG00012_MPEG4_02CH_001.AVI"}));
  // Rates: frames counted between the first and the last entry over 3
  // seconds. Motion JPEG is paced to that rate truncated (at most that many
  // frames in a second); copied MPEG-4 keeps every frame from the first key
  // frame on, since each predicts from the one before, and runs at the rate
  // itself (14 frames in 3 seconds for channel 4).
  struct Want {
    const char* file;
    const char* tag;
    int w, h;
    const char* rate;
    int packets;
  } wants[] = {
      {"IMG00012_MJPG_01CH_000.AVI", "MJPG", 352, 240, "4/1", 12},
      {"IMG00012_MPEG4_02CH_000.AVI", "CMP4", 352, 240, "5/1", 7},
      {"IMG00012_MPEG4_02CH_001.AVI", "CMP4", 176, 144, "5/1", 8},
      {"IMG00012_MPEG4S_03CH_000.AVI", "MP4S", 352, 240, "5/1", 15},
      {"IMG00012_MPEG4S_04CH_000.AVI", "MP4S", 704, 480, "14/3", 15},
  };
  std::vector<fs::path> files;
  for (const Want& w : wants) files.push_back(s.folder / w.file);
  const std::vector<Probed> probed = testing::ProbeAvis(files);
  for (size_t i = 0; i < files.size(); ++i) {
    const Want& w = wants[i];
    const Probed& p = probed[i];
    EXPECT_EQ(p.codecTag, w.tag) << w.file;
    EXPECT_EQ(p.width, w.w) << w.file;
    EXPECT_EQ(p.height, w.h) << w.file;
    EXPECT_EQ(p.frameRate, w.rate) << w.file;
    EXPECT_EQ(p.packets, w.packets) << w.file;
    EXPECT_EQ(testing::KeyFlagMismatch(s.folder / w.file), "") << w.file;
    EXPECT_EQ(p.firstType, "I") << w.file;
    EXPECT_EQ(p.decodedFrames, w.packets) << w.file;
    EXPECT_EQ(p.decodeErrors, "") << w.file;
    EXPECT_EQ(p.decodedSize, std::to_string(w.w) + "x" + std::to_string(w.h)) << w.file;
    EXPECT_FALSE(p.hasAudio) << w.file;
  }
}

TEST_F(ConverterTest, OneChannelOnly) {
  ASSERT_NO_FATAL_FAILURE(UseFourChannels());
  auto c = Converter();
  const ConvertSettings s = Settings(false, 2, false);
  Sink sink;
  ASSERT_TRUE(c->Start(s, &sink));
  ASSERT_TRUE(sink.WaitDone().has_value());
  ASSERT_TRUE(c->WaitForThread(60000));
  EXPECT_EQ(sink.after(), 0) << "one channel: no follow-up";
  EXPECT_EQ(Names(s), std::vector<std::string>{"IMG00012_MPEG4S_03CH_000.AVI"});
  const Probed p = testing::ProbeAvi(s.folder / "IMG00012_MPEG4S_03CH_000.AVI");
  EXPECT_EQ(p.packets, 15) << "alone in its seconds, the channel keeps every frame";
  EXPECT_EQ(p.decodedFrames, 15);
  EXPECT_EQ(p.decodeErrors, "");
}

// Where the stamp lies: 152 x 16 from column 200 (width 352) or 550, 17 rows above the bottom.
testing::FrameCut StampCut(const fs::path& file, const std::string& tag, int w, int h, const fs::path& png) {
  return {file, tag, StampColumn(w), h - 17, 152, 16, png};
}

// The stamp of `t` drawn into a black picture, as a mask of the cut (red at
// or above half: white), upside down when `turned`.
void WriteStampMask(const fs::path& pgm, int w, int h, const SYSTEMTIME& t, bool turned) {
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 0);
  DrawTimeStamp({px.data(), w, h, false}, t);
  const testing::FrameCut cut = StampCut({}, {}, w, h, {});
  std::ofstream out(pgm, std::ios::binary);
  out << "P5\n" << cut.w << " " << cut.h << "\n255\n";
  for (int y = cut.y; y < cut.y + cut.h; ++y)
    for (int x = cut.x; x < cut.x + cut.w; ++x) {
      const int row = turned ? h - 1 - y : y;
      out.put(px[(size_t(row) * size_t(w) + size_t(x)) * 4 + 2] >= 128 ? char(255) : char(0));
    }
}

// Pixels of each cut whose red lies on the other side of the threshold from
// each of its masks (ImageMagick, one run for all).
std::vector<double> Mismatches(const std::vector<std::pair<fs::path, std::vector<fs::path>>>& cuts) {
  std::string command = "convert -metric AE";
  size_t count = 0;
  for (const auto& [png, masks] : cuts)
    for (const fs::path& mask : masks) {
      if (count) command += " +delete";
      command += " \\( '" + png.string() + "' -channel R -separate +channel -threshold 45% \\) '" + mask.string() +
                 "' -compare -format '%[distortion]\\n' -write info:";
      ++count;
    }
  std::istringstream out(ToolOutput(command + " null:"));
  std::vector<double> got;
  for (std::string line; std::getline(out, line);) got.push_back(std::atof(line.c_str()));
  EXPECT_EQ(got.size(), count) << command << "\n" << out.str();
  got.resize(count, 1e9);
  return got;
}

TEST_F(ConverterTest, StampsEveryKindUprightAlongTheBottom) {
  // Black pictures: the red stamp stands out in luma, which no codec subsamples.
  ASSERT_NO_FATAL_FAILURE(UseFourChannels(true));
  auto c = Converter();
  const ConvertSettings s = Settings(true, 0, true);
  ASSERT_EQ(Run(*c, s).kind, RunResult::kDone) << c->result().failure;
  EXPECT_EQ(c->skipped(), 0u);
  // Stamped MPEG-4 of every kind is written as "CMP4" under the MPEG4 name.
  EXPECT_EQ(Names(s), (std::vector<std::string>{"IMG00012_MJPG_01CH_000.AVI", "IMG00012_MPEG4_02CH_000.AVI",
                                                "IMG00012_MPEG4_02CH_001.AVI", "IMG00012_MPEG4_03CH_000.AVI",
                                                "IMG00012_MPEG4_04CH_000.AVI"}));
  struct Want {
    const char* file;
    const char* tag;
    int w, h, packets;
  } wants[] = {
      {"IMG00012_MJPG_01CH_000.AVI", "MJPG", 352, 240, 12},  {"IMG00012_MPEG4_02CH_000.AVI", "CMP4", 352, 240, 7},
      {"IMG00012_MPEG4_02CH_001.AVI", "CMP4", 176, 144, 8},  {"IMG00012_MPEG4_03CH_000.AVI", "CMP4", 352, 240, 15},
      {"IMG00012_MPEG4_04CH_000.AVI", "CMP4", 704, 480, 12},
  };
  std::vector<fs::path> files;
  for (const Want& w : wants) files.push_back(s.folder / w.file);
  const std::vector<Probed> probed = testing::ProbeAvis(files);
  std::vector<testing::FrameCut> cuts;
  std::vector<std::pair<fs::path, std::vector<fs::path>>> compared;
  for (size_t i = 0; i < files.size(); ++i) {
    const Want& w = wants[i];
    const Probed& p = probed[i];
    EXPECT_EQ(p.codecTag, w.tag) << w.file;
    EXPECT_EQ(p.packets, w.packets) << w.file;
    EXPECT_EQ(testing::KeyFlagMismatch(files[i]), "") << w.file;
    EXPECT_EQ(p.firstType, "I") << w.file;
    EXPECT_EQ(p.decodedFrames, w.packets) << w.file;
    EXPECT_EQ(p.decodeErrors, "") << w.file;
    EXPECT_EQ(p.decodedSize, std::to_string(w.w) + "x" + std::to_string(w.h)) << w.file;
    if (w.w == 176) continue;  // the stamp begins at column 550, outside a 176-wide picture
    // The first frame of each file is the channel's first: 10:15:10.000;
    // against it the stamp of another time (every digit other) and the
    // right one turned over.
    const std::string stem = (dir_ / w.file).string();
    cuts.push_back(StampCut(files[i], w.tag, w.w, w.h, stem + ".png"));
    WriteStampMask(stem + ".right.pgm", w.w, w.h, Time(10, 15, 10), false);
    WriteStampMask(stem + ".wrong.pgm", w.w, w.h, SYSTEMTIME{2031, 8, 0, 29, 23, 48, 56, 0}, false);
    WriteStampMask(stem + ".turned.pgm", w.w, w.h, Time(10, 15, 10), true);
    compared.push_back({stem + ".png", {stem + ".right.pgm", stem + ".wrong.pgm", stem + ".turned.pgm"}});
  }
  ASSERT_TRUE(testing::ExtractFirstFrames(cuts));
  // Decoded strokes are softer than the drawn ones: the entry's time must
  // match far better than another time or the stamp turned over.
  const std::vector<double> m = Mismatches(compared);
  for (size_t i = 0; i < compared.size(); ++i) {
    const double r = m[i * 3], x = m[i * 3 + 1], t = m[i * 3 + 2];
    const std::string name = compared[i].first.filename().string();
    EXPECT_LT(r * 2, x) << name << " right " << r << " wrong time " << x;
    EXPECT_LT(r * 3, t) << name << " right " << r << " turned over " << t;
  }
}

// Pictures of noise, which no codec makes small.
test::UyvySource Noise(int w, int h) {
  return [w, h](int t) {
    Bytes b(size_t(w) * size_t(h) * 2);
    uint32_t x = 2463534242u + uint32_t(t);
    for (uint8_t& v : b) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      v = uint8_t(x);
    }
    return b;
  };
}

TEST_F(ConverterTest, SplitsBelowTheLimitAndSkipsAFrameNoFileTakes) {
  // Large MJPG pictures of noise, one a second, and one record of 1.5 MB.
  OwnBox(7);
  const int w = 704, h = 480;
  const auto frames = testing::EncodeFrames(0, w, h, 12, 10, Noise(w, h));
  ASSERT_EQ(frames.size(), 12u);
  size_t total = 0;
  // One frame every other second, the large record in a second of its own
  // (pacing keeps one frame a second).
  for (int i = 0; i < 12; ++i) {
    box_->Add(Time(9, 0, i * 2), 0, 0, w, h, 1, frames[size_t(i)]);
    total += frames[size_t(i)].data.size();
    if (i == 5) box_->Add(Time(9, 0, 11), 0, 0, w, h, 1, {Bytes(1500000, 0xAB), true});
  }
  box_->Write();
  ASSERT_GT(total, 1400000u) << "the frames fill more than one file";
  auto c = Converter();
  const ConvertSettings s = Settings(false, 0, false, 1.4);
  ASSERT_EQ(Run(*c, s).kind, RunResult::kDone) << c->result().failure;
  EXPECT_EQ(c->skips().overLimit, 1u);
  EXPECT_EQ(c->skipped(), 1u);
  int packets = 0;
  const auto names = Names(s);
  ASSERT_GE(names.size(), 2u);
  const std::vector<Probed> probed = testing::ProbeAvis(Paths(s));
  for (size_t i = 0; i < names.size(); ++i) {
    char want[64];
    std::snprintf(want, sizeof want, "IMG00012_MJPG_01CH_%03zu.AVI", i);
    EXPECT_EQ(names[i], want);
    EXPECT_LT(fs::file_size(s.folder / names[i]), 1400000u) << names[i];
    const Probed& p = probed[i];
    EXPECT_EQ(p.decodeErrors, "") << names[i];
    EXPECT_EQ(p.decodedFrames, p.packets) << names[i];
    packets += p.packets;
  }
  EXPECT_EQ(packets, 12) << "every frame but the one too large for any file";
}

TEST_F(ConverterTest, SplitMpeg4FilesEachStartAtTheirChannelsKeyFrame) {
  // MPEG-4 pictures of noise, a key picture every 4, one every other second;
  // channel 1 alongside, its key pictures elsewhere. A split closes only its
  // own channel's gate: each file of either starts at its own key picture.
  OwnBox(7);
  const int w = 704, h = 480;
  const auto frames = testing::EncodeFrames(1, w, h, 16, 4, Noise(w, h));
  ASSERT_EQ(frames.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    box_->Add(Time(9, 0, i * 2), 0, 1, w, h, 1, frames[size_t(i)]);
    box_->Add(Time(9, 0, i * 2), 1, 1, w, h, 1, frames[size_t((i + 2) % 16)]);
  }
  box_->Write();
  auto c = Converter();
  const ConvertSettings s = Settings(true, 0, false, 1.4);
  ASSERT_EQ(Run(*c, s).kind, RunResult::kDone) << c->result().failure;
  const auto names = Names(s);
  ASSERT_GE(names.size(), 4u) << "each channel's frames fill more than one file";
  const std::vector<Probed> probed = testing::ProbeAvis(Paths(s));
  int packets = 0;
  std::array<int, 2> numbers{};
  for (size_t i = 0; i < names.size(); ++i) {
    // The files of a channel are numbered from 000 without a gap; none is left without pictures.
    const int ch = names[i].find("_01CH_") != std::string::npos ? 0 : 1;
    char want[64];
    std::snprintf(want, sizeof want, "IMG00012_MPEG4_%02dCH_%03d.AVI", ch + 1, numbers[size_t(ch)]++);
    EXPECT_EQ(names[i], want);
    EXPECT_LT(fs::file_size(s.folder / names[i]), 1400000u) << names[i];
    const Probed& p = probed[i];
    EXPECT_EQ(p.codecTag, "CMP4") << names[i];
    EXPECT_EQ(p.firstType, "I") << names[i];
    EXPECT_EQ(testing::KeyFlagMismatch(s.folder / names[i]), "") << names[i];
    EXPECT_EQ(p.decodeErrors, "") << names[i];
    EXPECT_EQ(p.decodedFrames, p.packets) << names[i];
    packets += p.packets;
  }
  EXPECT_GT(packets, 16);
}

TEST_F(ConverterTest, AStreamRateIsAtLeastOneAndPacingKeepsItsCap) {
  // The rate counts seconds between the first and the last entry. Two
  // entries leave nothing counted (cap 0): the first, on the last written
  // second (0), is dropped. Entries all on second 0 count one second (cap 2:
  // the third in the second is dropped).
  struct Case {
    std::vector<int> seconds;
    const char* rate;
    int packets;
  } cases[] = {{{0, 5}, "1/1", 1}, {{0, 0, 0, 0}, "2/1", 3}};
  const auto frames = testing::EncodeFrames(0, 176, 144, 4);
  ASSERT_EQ(frames.size(), 4u);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rate);
    auto& box = OwnBox(13);
    for (size_t i = 0; i < k.seconds.size(); ++i) box.Add(Time(9, 0, k.seconds[i]), 0, 0, 176, 144, 1, frames[i]);
    box.Write();
    auto c = Converter();
    const ConvertSettings s = Settings(false, 0, false);
    fs::remove_all(s.folder);
    fs::create_directories(s.folder);
    ASSERT_EQ(Run(*c, s).kind, RunResult::kDone) << c->result().failure;
    const Probed p = testing::ProbeAvi(s.folder / "IMG00012_MJPG_01CH_000.AVI");
    EXPECT_EQ(p.frameRate, k.rate);
    EXPECT_EQ(p.packets, k.packets);
    EXPECT_EQ(p.decodedFrames, k.packets);
    EXPECT_EQ(p.decodeErrors, "");
  }
}

// One MPEG-4 camera at 7 frames a second for 4 seconds (key frames every
// 10): 26 frames counted over 4 seconds give cap 6, so pacing would drop the
// 7th frame of each second. Copied, every frame stays and every picture is
// the recorder's own decode of its frame. Stamped, the 7th of each second is
// left out before it is encoded, so no written picture is predicted from
// it: each stays within 40 dB of its own frame above the stamp's rows.
TEST_F(ConverterTest, PacingNeverLeavesAPictureReferringToOneLeftOut) {
  const int w = 352, h = 240, count = 28;
  OwnBox(7);
  const auto frames = testing::EncodeFrames(1, w, h, count, 10);
  ASSERT_EQ(frames.size(), size_t(count));
  std::vector<Bytes> recorded;
  for (int i = 0; i < count; ++i) {
    box_->Add(Time(9, 0, 10 + i / 7, (i % 7) * 140), 0, 1, w, h, 7, frames[size_t(i)]);
    recorded.push_back(frames[size_t(i)].data);
  }
  box_->Write();
  const std::vector<Bytes> source = testing::OwnPictures(1, recorded, w, h);
  ASSERT_EQ(source.size(), size_t(count));
  for (bool stamp : {false, true}) {
    SCOPED_TRACE(stamp ? "stamped" : "copied");
    auto c = Converter();
    ConvertSettings s = Settings(false, 0, stamp);
    fs::remove_all(s.folder);
    fs::create_directories(s.folder);
    ASSERT_EQ(Run(*c, s).kind, RunResult::kDone) << c->result().failure;
    const fs::path file = s.folder / "IMG00012_MPEG4_01CH_000.AVI";
    EXPECT_EQ(testing::KeyFlagMismatch(file), "");
    const std::vector<Bytes> got = testing::FfmpegPictures(file, w, h);
    std::vector<size_t> from;  // the recorded frame of each written picture
    for (int i = 0; i < count; ++i)
      if (!stamp || i % 7 != 6) from.push_back(size_t(i));
    ASSERT_EQ(got.size(), from.size());
    for (size_t k = 0; k < got.size(); ++k) {
      if (stamp) {
        EXPECT_GE(testing::LumaPsnr(got[k], source[from[k]], w, h - 17), 40.0) << "picture " << k;
      } else {
        EXPECT_TRUE(got[k] == source[from[k]]) << "picture " << k;
      }
    }
  }
}

TEST_F(ConverterTest, HostileRecordsAreSkippedAndCounted) {
  OwnBox(12);
  const auto frames = testing::EncodeFrames(0, 176, 144, 6);
  for (int i = 0; i < 3; ++i) box_->Add(Time(9, 0, i), 0, 0, 176, 144, 1, frames[size_t(i)]);
  IdxEntry e = box_->entries()[0];
  IdxEntry bad = e;
  bad.recordLength = 0xFFFFFFFF;
  box_->AddRaw(bad);
  bad = e;
  bad.offset = 0x7FFFFF00;  // past the data file
  box_->AddRaw(bad);
  bad = e;
  bad.width = 1920;
  bad.height = 1080;
  box_->AddRaw(bad);
  box_->Add(Time(9, 0, 3), 0, 9, 176, 144, 1, frames[3]);  // codec kind 9
  for (int i = 4; i < 6; ++i) box_->Add(Time(9, 0, i), 0, 0, 176, 144, 1, frames[size_t(i)]);
  // More entries than an index of the recorder holds, of a channel not exported.
  IdxEntry other = e;
  other.camera = 7;
  for (int i = 0; i < 40000; ++i) box_->AddRaw(other);
  box_->Write(int64_t(box_->entries().size()) + 5);  // the head counts 5 more than there are
  auto c = Converter();
  ASSERT_TRUE(c->indexStatus());
  EXPECT_EQ(c->entryCount(), 40009u);
  // The size shown before the export: the records that lie in the data file.
  uint64_t estimate = frames[0].data.size();  // the 1920 x 1080 entry's record
  for (const auto& f : frames) estimate += f.data.size();
  EXPECT_EQ(c->EstimateSize(0, {}), estimate);
  const ConvertSettings s = Settings(false, 0, false);
  ASSERT_EQ(Run(*c, s).kind, RunResult::kDone) << c->result().failure;
  EXPECT_EQ(c->skips().badRecord, 2u);
  EXPECT_EQ(c->skips().tooLarge, 1u);
  EXPECT_EQ(c->skips().unknownKind, 1u);
  EXPECT_EQ(c->skips().missing, 5u);
  const Probed p = testing::ProbeAvi(s.folder / "IMG00012_MJPG_01CH_000.AVI");
  EXPECT_EQ(p.packets, 5);
  EXPECT_EQ(p.decodeErrors, "");
}

TEST_F(ConverterTest, UnreadableFilesReportFailure) {
  ASSERT_NO_FATAL_FAILURE(UseFourChannels());
  {
    // An index that is not one.
    std::ofstream(dir_ / "bad.IDX") << "not an index";
    CAviConverter c(box_->boxPath(), dir_ / "bad.IDX", codecs_);
    EXPECT_EQ(c.indexStatus().message(), "IDX FILE INTIALIZE FAIL!");
    EXPECT_EQ(c.entryCount(), 0u);
    Sink sink;
    const ConvertSettings s = Settings(true, 0, false);
    ASSERT_TRUE(c.Start(s, &sink));
    const auto done = sink.WaitDone();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->message(), "IDX FILE INTIALIZE FAIL!");
    EXPECT_TRUE(Names(s).empty());
  }
  {
    CAviConverter c(dir_ / "gone.BOX", box_->indexPath(), codecs_);
    Sink sink;
    ASSERT_TRUE(c.Start(Settings(true, 0, false), &sink));
    const auto done = sink.WaitDone();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->message(), "BOX File load Error");
  }
}

TEST_F(ConverterTest, AStopEndsTheRunAndAStartWhileRunningIsRefused) {
  ASSERT_NO_FATAL_FAILURE(UseFourChannels());
  auto c = Converter();
  ConvertSettings s = Settings(true, 0, false);
  s.cd = true;  // a stopped run burns nothing (there is no writer: a burn would fail)
  Sink sink;
  std::mutex mu;
  bool refused = false;
  sink.onProgress = [&](int percent) {
    if (percent < 20) return;
    std::lock_guard lock(mu);
    if (c->running()) {
      refused = !c->Start(s, &sink);
      c->Stop();
    }
  };
  ASSERT_TRUE(c->Start(s, &sink));
  const auto done = sink.WaitDone();
  ASSERT_TRUE(done.has_value());
  ASSERT_TRUE(c->WaitForThread(60000));
  EXPECT_TRUE(refused);
  EXPECT_EQ(c->result().kind, RunResult::kCancelled);
  EXPECT_FALSE(done->ok());
  EXPECT_LT(sink.progress().back(), 50);
  EXPECT_TRUE(fs::exists(s.folder)) << "a stopped run leaves its files to its dialog";
  // The files written so far are closed and readable.
  const auto names = Names(s);
  const std::vector<Probed> probed = testing::ProbeAvis(Paths(s));
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(probed[i].decodeErrors, "") << names[i];
}

TEST_F(ConverterTest, ACdExportBurnsBackAndTheFolderAndRemovesTheStaging) {
  if (!HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  ASSERT_NO_FATAL_FAILURE(UseFourChannels());
  const fs::path image = dir_ / "disc.iso";
  const std::string target = "stdio:" + image.string();
  writer_ = std::make_unique<backup::CCDWriter>(
      [target](std::string* why) { return LoadLibburnEngine({target}, why); });
  ASSERT_TRUE(writer_->Init(nullptr));
  ASSERT_EQ(writer_->Open(0, nullptr), 1);
  auto c = Converter();
  ConvertSettings s = Settings(false, 0, false);
  s.cd = true;
  ASSERT_EQ(Run(*c, s).kind, RunResult::kDone) << c->result().failure;
  EXPECT_FALSE(fs::exists(s.folder)) << "the staging folder is gone";
  const std::string listing = ToolOutput("xorriso -indev '" + image.string() + "' -find / 2>/dev/null");
  EXPECT_NE(listing.find("/20240315_101500/IMG00012_MJPG_01CH_000.AVI'"), std::string::npos) << listing;
  EXPECT_NE(listing.find("'/Back/20240315_101500'"), std::string::npos) << listing;
  const fs::path out = dir_ / "out";
  ToolOutput("xorriso -osirrox on -indev '" + image.string() + "' -extract / '" + out.string() + "' >/dev/null 2>&1");
  const Probed p = testing::ProbeAvi(out / "Back" / "20240315_101500" / "IMG00012_MJPG_01CH_000.AVI");
  EXPECT_EQ(p.packets, 12);
  EXPECT_EQ(p.decodeErrors, "");
}

}  // namespace
}  // namespace dvr::avi
