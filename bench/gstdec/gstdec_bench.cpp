// The GStreamer decoder element against GStreamer's own MPEG-4 decoder on
// the same frames, in the same run: two gst-launch-1.0 processes, each
// filesrc, avidemux, the decoder and a fake sink, start-up included (it is
// small against the default 600 D1 frames). Ours takes the export's "CMP4"
// file and gives YUY2 itself; the reference takes the same frames labelled
// "FMP4" (which avidemux hands to it) through avdec_mpeg4 and videoconvert
// to YUY2, what a player would pick instead. One decoding thread each, as
// our decoder has. Figures are frames per CPU second, best of the rounds.
// Usage: gstdec_bench [frames] [rounds]
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "codec/velmar_codec.h"
#include "figure.h"

namespace fs = std::filesystem;
using namespace dvr;
using namespace dvr::avi;

namespace {

constexpr int kW = 704, kH = 576;
constexpr int kQuality = 20, kKeyInterval = 15;

double ChildCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds `command` took, or 0 when it failed.
double RunCpu(const std::string& command) {
  const double before = ChildCpuSeconds();
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return 0;
  return ChildCpuSeconds() - before;
}

// A moving picture with some texture, UYVY.
std::vector<uint8_t> Picture(int t) {
  std::vector<uint8_t> p(size_t(kW) * kH * 2);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; x += 2) {
      uint8_t* q = &p[(size_t(y) * kW + size_t(x)) * 2];
      const int v = (x + 3 * t) ^ (y + t);
      q[0] = uint8_t(128 + (x - y) / 8);
      q[1] = uint8_t(16 + (v & 0x7F) + ((x / 64 + y / 64 + t / 8) % 2) * 64);
      q[2] = uint8_t(128 + (y - t) % 32);
      q[3] = uint8_t(16 + ((v + 1) & 0x7F));
    }
  return p;
}

// The same frames as two files: "CMP4" as the export writes kind-1
// recordings (our encoder's frames, a sequence header on each key frame), and
// "FMP4", the label GStreamer's own decoder is found by.
bool WriteFiles(const fs::path& cmp4, const fs::path& fmp4, int frames) {
  EncoderHandle enc(CreateEncoder(1));
  if (!enc || !enc->SetOption(kKeyInterval) || !enc->Open(kW, kH, kQuality, kPictureUyvy, 1)) return false;
  std::string error;
  std::unique_ptr<AviHandle> ours = CreateAviFile(cmp4, 100100, 0, &error);
  std::unique_ptr<AviHandle> theirs = ours ? CreateAviFile(fmp4, 100100, 0, &error) : nullptr;
  if (!ours || !theirs) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  std::vector<uint8_t> out(size_t(kW) * kH * 4);
  for (int t = 0; t < frames; ++t) {
    const auto pic = Picture(t);
    uint32_t size = 0;
    uint8_t key = 0;
    const int v = enc->Encode(pic.data(), out.data(), out.size(), &size, &key, 0);
    if (!v) return false;
    BitmapInfoHeader h{40, kW, kH, 1, 24, FourCC("CMP4"), size, 0, 0, 0, 0};
    bool ok = AddAviFrame(ours.get(), h, out.data(), 30, key != 0) == kAviOk;
    h.biCompression = FourCC("FMP4");
    ok = ok && AddAviFrame(theirs.get(), h, out.data(), 30, key != 0) == kAviOk;
    enc->EndEncode(v);
    if (!ok) return false;
  }
  return CloseAviFile(std::move(ours)) == kAviOk && CloseAviFile(std::move(theirs)) == kAviOk;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = std::max(10, argc > 1 ? std::atoi(argv[1]) : 600);
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
  std::string tmpl = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                     "gstdec-bench-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = tmpl;
  const fs::path file = dir / "IMG00001_MPEG4_01CH_000.AVI", same = dir / "same_frames_fmp4.avi";
  if (!WriteFiles(file, same, frames)) {
    std::fprintf(stderr, "could not write %s\n", file.c_str());
    return 1;
  }
  const std::string launch = "env GST_PLUGIN_PATH='" + std::string(DVR_GST_PLUGIN_DIR) + "' GST_REGISTRY='" +
                             (dir / "registry.bin").string() + "' gst-launch-1.0 -q filesrc location='";
  const std::string gst = launch + file.string() + "' ! avidemux ! velmarmpeg4decoder ! fakesink";
  const std::string reference = launch + same.string() +
                                "' ! avidemux ! avdec_mpeg4 max-threads=1 ! videoconvert n-threads=1 ! "
                                "video/x-raw,format=YUY2 ! fakesink";
  std::printf("ours: %s\nreference: %s\n", gst.c_str(), reference.c_str());
  RunCpu(gst);  // builds the registry once
  double ours = 1e9, theirs = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const double a = RunCpu(gst), b = RunCpu(reference);
    if (a <= 0 || b <= 0) {
      std::fprintf(stderr, "a decode failed\n");
      fs::remove_all(dir);
      return 1;
    }
    ours = std::min(ours, a);
    theirs = std::min(theirs, b);
  }
  bench::PrintFinalFigure("element fps (per CPU second)", frames / ours, "no aim", 1);
  bench::PrintFigure("GStreamer's decoder fps (per CPU second)", frames / theirs, "no aim", 1);
  bench::PrintFinalFigure("element fps / GStreamer's decoder fps", theirs / ours, "at least 1.0");
  fs::remove_all(dir);
  return 0;
}
