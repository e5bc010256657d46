// The AVI writer checked the way others read its files: ffprobe for the
// streams, packets and key flags, ffmpeg for decoding every packet and for
// the sound samples; the stream header's values read back from the file.
#include "avi_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "testing/tool_output.h"

namespace dvr::avi {
namespace {

namespace fs = std::filesystem;
using dvr::testing::HaveTool;
using dvr::testing::ToolOutput;

constexpr int kPeriod = 100100;
constexpr int kW = 32, kH = 16;

class AviWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("ffprobe") || !HaveTool("ffmpeg")) GTEST_SKIP() << "ffprobe and ffmpeg are needed";
    std::string tmpl = (fs::temp_directory_path() / "dvr-avi-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Uncompressed 24-bit frames, each filled from its number.
  static BitmapInfoHeader RawHeader() {
    BitmapInfoHeader h{};
    h.biSize = sizeof h;
    h.biWidth = kW;
    h.biHeight = kH;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biSizeImage = kW * kH * 3;
    return h;
  }
  static std::vector<uint8_t> Frame(int n) {
    std::vector<uint8_t> f(kW * kH * 3);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(n * 7 + i);
    return f;
  }
  static WaveFormatEx Pcm8(uint32_t rate) { return {1, 1, rate, rate, 1, 8, 0}; }

  std::string Probe(const fs::path& f, const std::string& what) {
    return ToolOutput("ffprobe -v error " + what + " -of compact=p=1 '" + f.string() + "' 2>&1");
  }
  static std::vector<uint8_t> ReadAll(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The 56-byte header of the n-th stream ("strh").
  static std::vector<uint8_t> StreamHeader(const std::vector<uint8_t>& file, int n) {
    size_t at = 0;
    for (int k = 0; k <= n; ++k) {
      auto it = std::search(file.begin() + at, file.end(), "strh", "strh" + 4);
      if (it == file.end()) return {};
      at = size_t(it - file.begin()) + 4;
    }
    return {file.begin() + at + 4, file.begin() + at + 4 + 56};
  }
  static uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  }

  fs::path dir_;
};

TEST_F(AviWriterTest, VideoAndSoundThatOthersRead) {
  // Sound arrives in calls of one second each; a 44.1 kHz call is exactly
  // 44,100 bytes and is written like any other.
  for (uint32_t rate : {8000u, 44100u}) {
    SCOPED_TRACE(rate);
    const fs::path f = dir_ / ("av" + std::to_string(rate) + ".avi");
    auto h = CreateAviFile(f, kPeriod, 0);
    ASSERT_TRUE(h);
    const BitmapInfoHeader header = RawHeader();
    std::vector<uint8_t> sound;
    // Every fifth frame is called a key frame.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(AddAviFrame(h.get(), header, Frame(i).data(), 15, i % 5 == 0), kAviOk);
    for (int s = 0; s < 2; ++s) {
      std::vector<uint8_t> second(rate);
      for (size_t i = 0; i < second.size(); ++i) second[i] = uint8_t(s * 50 + i % 97);
      ASSERT_EQ(AddAviAudio(h.get(), Pcm8(rate), second.data(), uint32_t(second.size())), kAviOk);
      sound.insert(sound.end(), second.begin(), second.end());
    }
    EXPECT_EQ(h->videoFrames(), 30u);
    const uint64_t expected = h->FinishedSize();
    ASSERT_EQ(CloseAviFile(std::move(h)), kAviOk);
    EXPECT_EQ(fs::file_size(f), expected);

    // One ffprobe for the streams and the packets' flags: "<section>|key=value|...".
    std::istringstream probed(Probe(f, "-count_packets -show_streams -show_entries packet=stream_index,flags"));
    std::string video, audio;
    size_t lines = 0;
    for (std::string line; std::getline(probed, line);) {
      line += "|";
      if (line.starts_with("stream|index=0|")) video = line;
      if (line.starts_with("stream|index=1|")) audio = line;
      if (!line.starts_with("packet|stream_index=0|")) continue;
      ++lines;
    }
    EXPECT_NE(video.find("|codec_name=rawvideo|"), std::string::npos) << video;
    EXPECT_NE(video.find("|width=32|height=16|"), std::string::npos) << video;
    EXPECT_NE(video.find("|r_frame_rate=15/1|"), std::string::npos) << video;
    EXPECT_NE(video.find("|nb_read_packets=30|"), std::string::npos) << video;
    EXPECT_NE(audio.find("|codec_name=pcm_u8|"), std::string::npos) << audio;
    EXPECT_NE(audio.find("|sample_rate=" + std::to_string(rate) + "|"), std::string::npos) << audio;
    EXPECT_NE(audio.find("|channels=1|"), std::string::npos) << audio;
    EXPECT_EQ(lines, 30u);

    // Every packet decodes; the samples come back as written, in order.
    int status = -1;
    const fs::path raw = dir_ / "sound.raw";
    const std::string err = ToolOutput("ffmpeg -v error -y -i '" + f.string() +
                                           "' -map 0:v -f framecrc /dev/null -map 0:a -f u8 -c:a pcm_u8 '" +
                                           raw.string() + "' 2>&1",
                                       &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(ReadAll(raw) == sound) << "sound differs";

    // The stream headers: handler, scale, rate = scale x frames per second,
    // buffer size; the sound's scale, rate and sample size.
    const std::vector<uint8_t> file = ReadAll(f);
    const std::vector<uint8_t> vids = StreamHeader(file, 0), auds = StreamHeader(file, 1);
    ASSERT_EQ(vids.size(), 56u);
    ASSERT_EQ(auds.size(), 56u);
    EXPECT_EQ(std::memcmp(vids.data(), "vids", 4), 0);
    EXPECT_EQ(U32(vids, 4), 0u) << "handler = the frames' compression";
    EXPECT_EQ(U32(vids, 20), uint32_t(kPeriod));
    EXPECT_EQ(U32(vids, 24), uint32_t(kPeriod) * 15);
    EXPECT_EQ(U32(vids, 32), 30u);
    EXPECT_EQ(U32(vids, 36), header.biSizeImage);
    EXPECT_EQ(std::memcmp(auds.data(), "auds", 4), 0);
    EXPECT_EQ(U32(auds, 20), 1u);
    EXPECT_EQ(U32(auds, 24), rate);
    EXPECT_EQ(U32(auds, 32), 2 * rate);
    EXPECT_EQ(U32(auds, 44), 1u);

    // The index flags the key frames alone, and every sound chunk.
    std::string video_flags, sound_flags;
    auto idx1 = std::search(file.begin(), file.end(), "idx1", "idx1" + 4);
    ASSERT_NE(idx1, file.end());
    const size_t at = size_t(idx1 - file.begin()) + 8;
    for (size_t e = at; e + 16 <= at + U32(file, at - 4); e += 16) {
      const bool key = (U32(file, e + 4) & 0x10) != 0;  // AVIIF_KEYFRAME
      (std::memcmp(&file[e], "00dc", 4) == 0 ? video_flags : sound_flags) += key ? 'K' : '_';
    }
    EXPECT_EQ(video_flags, "K____K____K____K____K____K____");
    EXPECT_EQ(sound_flags, "KK");
  }
}

TEST_F(AviWriterTest, TheSizeLimitRefusesAFrameThatWouldPassIt) {
  const fs::path f = dir_ / "limited.avi";
  auto h = CreateAviFile(f, kPeriod, 0.01);  // 10,000 bytes
  ASSERT_TRUE(h);
  const BitmapInfoHeader header = RawHeader();
  int written = 0;
  uint32_t r = kAviOk;
  while ((r = AddAviFrame(h.get(), header, Frame(written).data(), 15, true)) == kAviOk) ++written;
  EXPECT_EQ(r, kAviErrSizeLimit);
  EXPECT_GT(written, 0);
  const uint64_t before = h->FinishedSize();
  EXPECT_EQ(AddAviFrame(h.get(), header, Frame(0).data(), 15, true), kAviErrSizeLimit) << "refused again, nothing written";
  EXPECT_EQ(h->FinishedSize(), before);
  ASSERT_EQ(CloseAviFile(std::move(h)), kAviOk);
  EXPECT_LT(fs::file_size(f), 10'000u);
  EXPECT_GT(fs::file_size(f) + 8 + header.biSizeImage + 16, 10'000u) << "the next frame would have reached it";
  EXPECT_NE(Probe(f, "-count_packets -show_streams").find("|nb_read_packets=" + std::to_string(written) + "|"),
            std::string::npos);

  // A frame larger than the limit is refused by an empty file as well.
  auto empty = CreateAviFile(dir_ / "small.avi", kPeriod, 0.001);
  ASSERT_TRUE(empty);
  EXPECT_EQ(AddAviFrame(empty.get(), header, Frame(0).data(), 15, true), kAviErrSizeLimit);
  EXPECT_EQ(empty->videoFrames(), 0u);
  EXPECT_EQ(CloseAviFile(std::move(empty)), kAviOk);
}

// Rate = period x frames per second, rounded: a rate with a fraction keeps
// it; none at all plays at one frame a second.
TEST_F(AviWriterTest, TheStreamRateFollowsTheFrameRate) {
  struct Case {
    double fps;
    uint32_t rate;
    const char* probed;  // ffprobe's avg_frame_rate
  } cases[] = {{15, 1501500, "15/1"}, {14.0 / 3, 467133, "467133/100100"}, {0, 100100, "1/1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    const fs::path f = dir_ / "rate.avi";
    auto h = CreateAviFile(f, kPeriod, 0);
    ASSERT_TRUE(h);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(AddAviFrame(h.get(), RawHeader(), Frame(i).data(), c.fps, true), kAviOk);
    ASSERT_EQ(CloseAviFile(std::move(h)), kAviOk);
    const std::vector<uint8_t> vids = StreamHeader(ReadAll(f), 0);
    ASSERT_EQ(vids.size(), 56u);
    EXPECT_EQ(U32(vids, 20), uint32_t(kPeriod));
    EXPECT_EQ(U32(vids, 24), c.rate);
    EXPECT_NE(Probe(f, "-show_entries stream=avg_frame_rate").find(std::string("avg_frame_rate=") + c.probed),
              std::string::npos);
  }
}

TEST_F(AviWriterTest, RefusalsAndFailures) {
  const BitmapInfoHeader header = RawHeader();
  const std::vector<uint8_t> frame = Frame(0);
  EXPECT_EQ(AddAviFrame(nullptr, header, frame.data(), 15, true), kAviErrBadHandle);
  EXPECT_EQ(AddAviAudio(nullptr, Pcm8(8000), frame.data(), 10), kAviErrBadHandle);
  EXPECT_EQ(CloseAviFile(nullptr), kAviErrBadHandle);

  std::string why;
  EXPECT_FALSE(CreateAviFile(dir_ / "missing" / "x.avi", kPeriod, 0, &why));
  EXPECT_NE(why.find("missing"), std::string::npos) << why;

  // A write that fails marks the handle: it refuses until closed.
  if (fs::exists("/dev/full")) {
    auto full = CreateAviFile("/dev/full", kPeriod, 0);
    ASSERT_TRUE(full);
    EXPECT_EQ(AddAviFrame(full.get(), header, frame.data(), 15, true), kAviErrFileWrite);
    EXPECT_EQ(AddAviFrame(full.get(), header, frame.data(), 15, true), kAviErrError);
    EXPECT_EQ(AddAviAudio(full.get(), Pcm8(8000), frame.data(), 10), kAviErrError);
    EXPECT_NE(CloseAviFile(std::move(full)), kAviOk);
  }

  // No frame at all: the file is closed and holds its headers only.
  const fs::path f = dir_ / "none.avi";
  auto h = CreateAviFile(f, kPeriod, 0);
  ASSERT_TRUE(h);
  EXPECT_EQ(CloseAviFile(std::move(h)), kAviOk);
  const std::vector<uint8_t> bytes = ReadAll(f);
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  EXPECT_EQ(U32(bytes, 4), bytes.size() - 8);
}

}  // namespace
}  // namespace dvr::avi
