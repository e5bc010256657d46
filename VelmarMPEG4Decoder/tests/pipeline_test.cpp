// The built plug-in as players use it, on "CMP4" files that the AVI export
// wrote: gst-inspect-1.0 and gst-launch-1.0 against ffprobe and ffmpeg
// decoding the same files, decodebin finding the element by itself, and
// damaged files through the element in this process.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <random>

#include "avi_converter.h"
#include "avi_writer.h"
#include "avi_fixture.h"
#include "decoder_element.h"
#include "fake_decoder.h"
#include "gst_tools.h"
#include "test_pictures.h"
#include "testing/tool_output.h"

namespace dvr::gstdec {
namespace {

namespace fs = std::filesystem;
using avi::testing::Time;
using Bytes = std::vector<std::uint8_t>;
using dvr::testing::ToolOutput;
using test::Quoted;

struct Exported {
  fs::path file;
  int width = 0, height = 0;
  bool stamped = false;
};

Bytes ReadAll(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  if (ec) return {};
  Bytes b(size);
  std::ifstream(p, std::ios::binary).read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
  return b;
}

void WriteAll(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The video chunks' payloads in the "movi" list of an AVI file: offset and
// length of each.
std::vector<std::pair<std::size_t, std::size_t>> VideoChunks(const Bytes& avi) {
  std::vector<std::pair<std::size_t, std::size_t>> chunks;
  const std::string text(avi.begin(), avi.end());
  std::size_t at = text.find("movi");
  if (at == std::string::npos) return chunks;
  for (at += 4; at + 8 <= avi.size();) {
    const std::uint32_t n = std::uint32_t(avi[at + 4]) | std::uint32_t(avi[at + 5]) << 8 |
                            std::uint32_t(avi[at + 6]) << 16 | std::uint32_t(avi[at + 7]) << 24;
    if (text.compare(at, 4, "idx1") == 0 || at + 8 + n > avi.size()) break;
    if (text.compare(at + 2, 2, "dc") == 0) chunks.emplace_back(at + 8, n);
    at += 8 + n + (n & 1);
  }
  return chunks;
}

class PipelineTest : public ::testing::Test {
 protected:
  // Two cameras recorded at 352 x 240 and 704 x 576 (our kind-1 MPEG-4,
  // the test pattern moving), exported as recorded and with the time stamp.
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "dvr-gstdec-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    avi::testing::BoxWriter box(dir_ / "Imagebox", 21);
    const auto small = avi::testing::EncodeFrames(1, 352, 240, 20, 10);
    const auto large = avi::testing::EncodeFrames(1, 704, 576, 20, 10);
    ASSERT_EQ(small.size() + large.size(), 40u);
    for (int i = 0; i < 20; ++i) {
      const SYSTEMTIME t = Time(9, 30, 1 + i / 5, (i % 5) * 200);
      box.Add(t, 0, 1, 352, 240, 5, small[std::size_t(i)]);
      box.Add(t, 1, 1, 704, 576, 5, large[std::size_t(i)]);
    }
    box.Write();
    for (bool stamp : {false, true}) {
      avi::OwnCodecSlots codecs;
      avi::CAviConverter converter(box.boxPath(), box.indexPath(), codecs);
      ASSERT_TRUE(converter.indexStatus()) << converter.indexStatus().message();
      avi::ConvertSettings s;
      s.allChannels = true;
      s.timeStamp = stamp;
      s.folder = dir_ / (stamp ? "stamped" : "copied");
      fs::create_directories(s.folder);
      s.stem = (s.folder / "IMG00021").string();
      ASSERT_TRUE(converter.Start(s, nullptr));
      ASSERT_TRUE(converter.WaitForThread(120000));
      ASSERT_EQ(converter.result().kind, backup::RunResult::kDone) << converter.result().failure;
      files_.push_back({s.folder / "IMG00021_MPEG4_01CH_000.AVI", 352, 240, stamp});
      files_.push_back({s.folder / "IMG00021_MPEG4_02CH_000.AVI", 704, 576, stamp});
    }
    for (const auto& f : files_) ASSERT_TRUE(fs::exists(f.file)) << f.file;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  void SetUp() override {
    if (files_.empty()) GTEST_SKIP() << "no exported files";
  }

  static std::string Launch(const std::string& pipeline, int* status) {
    return test::RunGstTool("gst-launch-1.0", pipeline, dir_, status);
  }

  static inline fs::path dir_;
  static inline std::vector<Exported> files_;
};

TEST_F(PipelineTest, InspectShowsTheRegistration) {
  int status = -1;
  const std::string out = test::RunGstTool("gst-inspect-1.0", kFactoryName, dir_, &status);
  ASSERT_EQ(status, 0) << out;
  for (const char* want : {"Long-name                VelmarMPEG4Decoder", "Klass                    Codec/Decoder/Video",
                           "Rank                     primary (256)", "SINK template: 'sink'",
                           "video/x-avi-unknown", "fourcc: { (int)877677891, (int)877677897 }",
                           "SRC template: 'src'", "video/x-raw", "format: YUY2"}) {
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  }
}

// Video packets of a file as ffprobe counts them.
int FfprobePackets(const fs::path& f) {
  return std::atoi(ToolOutput("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                              "stream=nb_read_packets -of csv=p=0 " + Quoted(f)).c_str());
}

// Lines of a framecrc file: one per picture (after its "#" head).
int FramecrcLines(const fs::path& f) {
  std::ifstream in(f);
  int lines = 0;
  for (std::string line; std::getline(in, line);) lines += !line.empty() && line[0] != '#';
  return lines;
}

// FFmpeg's MPEG-4 decoder over every file in one run: "<file>.crc" (framecrc)
// and "<file>.ref.yuy2" (the pictures as YUY2) beside each.
bool FfmpegDecodeAll(const std::vector<Exported>& files) {
  std::string inputs, outputs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string f = files[i].file.string(), map = " -map " + std::to_string(i) + ":v";
    inputs += " -c:v mpeg4 -i " + Quoted(f);
    outputs += map + " -f framecrc " + Quoted(f + ".crc") + map +
               " -fps_mode passthrough -pix_fmt yuyv422 -f rawvideo " + Quoted(f + ".ref.yuy2");
  }
  int status = -1;
  const std::string log = ToolOutput("ffmpeg -v error -y" + inputs + outputs + " 2>&1", &status);
  EXPECT_EQ(status, 0) << log;
  return status == 0;
}

// A copy of the file with its code changed to "IMP4" (stream header and
// format block, before the frames).
fs::path AsImp4(const fs::path& f) {
  Bytes b = ReadAll(f);
  const std::size_t movi = std::string(b.begin(), b.end()).find("movi");
  for (std::size_t i = 0; i + 4 <= movi; ++i)
    if (std::equal(b.begin() + long(i), b.begin() + long(i) + 4, "CMP4")) b[i] = 'I';
  fs::path copy = f;
  copy.replace_extension(".imp4.avi");
  WriteAll(copy, b);
  return copy;
}

// One chain of a gst-launch-1.0 line: `file` through avidemux, `between`
// and the element into `out`. Chains side by side run in one process (its
// start-up under the sanitizer's run-time is the slow part).
std::string Chain(const fs::path& file, const std::string& between, const fs::path& out) {
  return " filesrc location=" + Quoted(file) + " ! avidemux ! " + between + "velmarmpeg4decoder ! " +
         "video/x-raw,format=YUY2 ! filesink location=" + Quoted(out);
}

TEST_F(PipelineTest, DecodesEveryExportAsFfmpegDoes) {
  std::string chains;
  for (const auto& f : files_) {
    chains += Chain(f.file, "", f.file.string() + ".yuy2");
    chains += Chain(AsImp4(f.file), "", f.file.string() + ".imp4.yuy2");
  }
  int status = -1;
  const std::string log = Launch(chains, &status);
  ASSERT_EQ(status, 0) << log;
  EXPECT_NE(log.find("Got EOS"), std::string::npos) << log;
  ASSERT_TRUE(FfmpegDecodeAll(files_));
  for (const auto& f : files_) {
    SCOPED_TRACE(f.file.filename().string() + (f.stamped ? " stamped" : " copied"));
    // FFmpeg's AVI reader does not know "CMP4", so its frame count is the
    // packets, which its forced MPEG-4 decoder must all turn into pictures.
    const int frames = FfprobePackets(f.file);
    EXPECT_EQ(FramecrcLines(f.file.string() + ".crc"), frames);
    ASSERT_GE(frames, 10);  // the export paces 20 recorded frames to its rate
    const std::size_t picture = std::size_t(f.width) * std::size_t(f.height) * 2;
    const Bytes want = ReadAll(f.file.string() + ".ref.yuy2");
    ASSERT_EQ(want.size(), std::size_t(frames) * picture);
    const Bytes got = ReadAll(f.file.string() + ".yuy2");
    ASSERT_EQ(got.size(), std::size_t(frames) * picture);
    EXPECT_TRUE(ReadAll(f.file.string() + ".imp4.yuy2") == got) << "the IMP4 copy decodes otherwise";
    for (int n = 0; n < frames; ++n) {
      const auto from = got.begin() + long(std::size_t(n) * picture);
      const auto ref_from = want.begin() + long(std::size_t(n) * picture);
      bool lumaSame = true;
      for (std::size_t i = 0; i < picture && lumaSame; i += 2) lumaSame = from[long(i)] == ref_from[long(i)];
      EXPECT_TRUE(lumaSame) << "picture " << n;
      const double psnr =
          dvr::test::PsnrBytes(Bytes(from, from + long(picture)), Bytes(ref_from, ref_from + long(picture)));
      EXPECT_GE(psnr, 40.0) << "picture " << n;
    }
  }
}

TEST_F(PipelineTest, DecodebinPicksTheElementByItself) {
  int status = -1;
  const std::string log =
      Launch("-v filesrc location=" + Quoted(files_[1].file) + " ! decodebin ! videoconvert ! fakesink", &status);
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("/GstDecodeBin:decodebin0/GstVelmarMpeg4Decoder:velmarmpeg4decoder0.GstPad:src: caps = "
                     "video/x-raw, format=(string)YUY2, width=(int)704, height=(int)576"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Got EOS"), std::string::npos) << log;
}

TEST_F(PipelineTest, RefusesAnyLayoutButYuy2) {
  int status = -1;
  const std::string log = Launch("filesrc location=" + Quoted(files_[0].file) +
                                     " ! avidemux ! velmarmpeg4decoder ! video/x-raw,format=UYVY ! fakesink",
                                 &status);
  EXPECT_NE(status, 0) << log;
  EXPECT_NE(log.find("can't handle caps video/x-raw, format=(string)UYVY"), std::string::npos) << log;
  EXPECT_EQ(log.find("Got EOS"), std::string::npos) << log;
}

// What avidemux leaves out, another demuxer may give: a size in the caps
// (a negative height is a top-down picture), which then holds over the
// stream's own.
TEST_F(PipelineTest, TakesTheSizeFromTheCapsWhenTheyCarryOne) {
  struct Case {
    const char* caps;
    int width, height;
  } cases[] = {{"width=704,height=-576", 704, 576}, {"width=352,height=288", 352, 288}};
  auto out = [](const Case& c) { return dir_ / ("caps" + std::to_string(c.height) + ".yuy2"); };
  std::string chains;
  for (const auto& c : cases)
    chains += Chain(files_[1].file, std::string("capssetter caps=\"video/x-avi-unknown,") + c.caps + "\" ! ", out(c));
  int status = -1;
  const std::string log = Launch(chains, &status);
  ASSERT_EQ(status, 0) << log;
  const std::uintmax_t frames = std::uintmax_t(FfprobePackets(files_[1].file));
  for (const auto& c : cases) {
    EXPECT_EQ(fs::file_size(out(c)),
              frames * std::uintmax_t(c.width) * std::uintmax_t(c.height) * 2)
        << c.caps;
  }
}

// Runs `file` through the element in this process (under the test's own
// sanitizers) until EOS or an error; the pictures pushed and decoded.
struct DamagedRun {
  bool ended = false, error = false;
  std::string message;
  int pushed = 0, decoded = 0;
};
DamagedRun RunDamaged(const fs::path& file) {
  DamagedRun r;
  GError* err = nullptr;
  const std::string line =
      std::string("filesrc name=src ! avidemux ! ") + kFactoryName + " name=dec ! fakesink name=sink sync=false";
  GstElement* pipeline = gst_parse_launch(line.c_str(), &err);
  if (!pipeline) {
    ADD_FAILURE() << (err ? err->message : "no pipeline");
    g_clear_error(&err);
    return r;
  }
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  g_object_set(src, "location", file.c_str(), nullptr);
  gst_object_unref(src);
  auto decoded = std::make_shared<std::atomic<int>>(0);
  GstElement* dec = gst_bin_get_by_name(GST_BIN(pipeline), "dec");
  SetDecoderFactory(dec, testing::CountingFactory(decoded));
  gst_object_unref(dec);
  std::atomic<int> pushed{0};
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer n) {
        ++*static_cast<std::atomic<int>*>(n);
        return GST_PAD_PROBE_OK;
      },
      &pushed, nullptr);
  gst_object_unref(pad);
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* m = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  r.ended = m != nullptr;
  r.error = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR;
  if (r.error) {
    GError* e = nullptr;
    gst_message_parse_error(m, &e, nullptr);
    r.message = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(m))) + ": " + (e ? e->message : "");
    g_clear_error(&e);
  }
  if (m) gst_message_unref(m);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  r.pushed = pushed;
  r.decoded = *decoded;
  return r;
}

TEST_F(PipelineTest, DamagedFramesNeverCrashAndOnlyDecodedOnesGoOut) {
  ASSERT_TRUE(test::InitGst());
  struct Case {
    const char* what;
    int seed;
    int every;          // damage every n-th frame
    bool keepFirst;     // leave the first frame whole
    double keep = 1.0;  // share of the file kept (cut short)
  } cases[] = {
      {"a few bytes in every third frame", 1, 3, true},
      {"every frame", 2, 1, true},
      {"the first frame too", 3, 1, false},
      {"cut in the middle of a frame", 4, 5, true, 0.6},
  };
  for (const auto& c : cases) {
    for (std::size_t which : {0u, 1u}) {
      const Exported& f = files_[which];
      SCOPED_TRACE(std::string(c.what) + " " + f.file.filename().string());
      Bytes b = ReadAll(f.file);
      const auto chunks = VideoChunks(b);
      ASSERT_GE(chunks.size(), 10u);
      std::mt19937 rng(std::uint32_t(c.seed));
      for (std::size_t i = c.keepFirst ? 1 : 0; i < chunks.size(); i += std::size_t(c.every)) {
        const auto [at, n] = chunks[i];
        for (int k = 0; k < 8; ++k) b[at + rng() % n] ^= std::uint8_t(1 + rng() % 255);
      }
      b.resize(std::size_t(double(b.size()) * c.keep));
      const fs::path damaged = dir_ / "damaged.avi";
      WriteAll(damaged, b);
      const DamagedRun r = RunDamaged(damaged);
      EXPECT_TRUE(r.ended);
      EXPECT_EQ(r.pushed, r.decoded) << (r.error ? r.message : "reached EOS");
      if (!r.error) {
        EXPECT_GT(r.pushed, 0);
      }
    }
  }
}

// A stretch of 12 damaged frames in a row (their bytes zeroed, the key frame
// among them too) in 40 frames of D1, a key frame every 10: the element
// plays to the end without an error, leaves out the damaged frames and those
// predicted from them up to the next key frame, and every picture it gives
// is ffmpeg's decode of the same frame of the undamaged file.
TEST_F(PipelineTest, PlaysToTheEndPastTwelveDamagedFramesInARow) {
  const int w = 704, h = 576, count = 40, first = 5, last = 16;
  const auto frames = avi::testing::EncodeFrames(1, w, h, count, 10);
  ASSERT_EQ(frames.size(), std::size_t(count));
  const fs::path whole = dir_ / "whole.avi", damaged = dir_ / "twelve.avi";
  {
    auto f = avi::CreateAviFile(whole, 100100, 0);
    ASSERT_TRUE(f);
    for (const auto& fr : frames) {
      const avi::BitmapInfoHeader bih{40, w, h, 1, 32, avi::FourCC("CMP4"), std::uint32_t(fr.data.size()), 0, 0, 0, 0};
      ASSERT_EQ(avi::AddAviFrame(f.get(), bih, fr.data.data(), 5, fr.key), avi::kAviOk);
    }
    ASSERT_EQ(avi::CloseAviFile(std::move(f)), avi::kAviOk);
  }
  Bytes b = ReadAll(whole);
  const auto chunks = VideoChunks(b);
  ASSERT_EQ(chunks.size(), std::size_t(count));
  for (int i = first; i <= last; ++i) std::fill_n(b.begin() + long(chunks[std::size_t(i)].first), chunks[std::size_t(i)].second, 0);
  WriteAll(damaged, b);

  int status = -1;
  const std::string log = Launch(Chain(damaged, "", damaged.string() + ".yuy2"), &status);
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("Got EOS"), std::string::npos) << log;
  ASSERT_TRUE(FfmpegDecodeAll({{whole, w, h, false}}));
  const std::size_t picture = std::size_t(w) * h * 2;
  const Bytes want = ReadAll(whole.string() + ".ref.yuy2"), got = ReadAll(damaged.string() + ".yuy2");
  ASSERT_EQ(want.size(), std::size_t(count) * picture);
  std::vector<int> shown;  // frames before the stretch, and from the key frame after it
  for (int i = 0; i < count; ++i)
    if (i < first || i >= 20) shown.push_back(i);
  ASSERT_EQ(got.size(), shown.size() * picture);
  for (std::size_t n = 0; n < shown.size(); ++n) {
    bool lumaSame = true;
    for (std::size_t i = 0; i < picture && lumaSame; i += 2)
      lumaSame = got[n * picture + i] == want[std::size_t(shown[n]) * picture + i];
    EXPECT_TRUE(lumaSame) << "picture " << n << " (frame " << shown[n] << ")";
  }
}

}  // namespace
}  // namespace dvr::gstdec
