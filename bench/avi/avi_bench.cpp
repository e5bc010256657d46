// The AVI export against references measured in the same run:
//  - a stamped export of D1 MPEG-4 frames (decode, stamp, encode again)
//    against ffmpeg decoding and encoding the same frames with the same codec,
//    quantiser, key interval and one thread (CPU time per frame: our whole
//    process's around the export, ffmpeg's whole process's around its
//    transcoding as its -benchmark counts it, without its start-up);
//  - a copy export against a plain copy of the same frame bytes into one
//    file, each on a thread of its own (wall time; the process's CPU time
//    beside it).
// The two sides of each figure take short turns, alternating which goes
// first, and a round sets the sums of its turns against each other; the
// whole benchmark, ffmpeg included, stays on the core it started on. Each
// round prints its figures, then the median of the rounds follows.
// Usage: avi_bench [frames=150] [rounds=5] [turns=6]
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "avi_converter.h"
#include "codec/velmar_codec.h"
#include "figure.h"
#include "turns.h"
#include "store/records.h"

namespace fs = std::filesystem;
using namespace dvr;
using namespace dvr::avi;

namespace {

constexpr int kW = 704, kH = 480;
// The box's encoder and the stamped export's: quality 20, a key frame every 15.
constexpr int kQuality = 20, kKeyInterval = 15;

double CpuSeconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double WallSeconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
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

class Done final : public backup::IBackupProgress {
 public:
  void OnProgress(int) override {}
  void OnAfterBackup() override {}
  void OnComplete(const Status& s) override {
    std::lock_guard lock(mu_);
    ok_ = s.ok();
    done_ = true;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return done_; });
    return ok_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false, ok_ = false;
};

// User and system time of ffmpeg's transcoding as its -benchmark reports it
// ("bench: utime=...s stime=...s"); 0 when it failed.
double FfmpegCpuSeconds(const std::string& command) {
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return 0;
  char line[1024];
  double user = 0, system = 0;
  while (std::fgets(line, sizeof line, p)) {
    if (const char* at = std::strstr(line, "utime=")) user = std::atof(at + 6);
    if (const char* at = std::strstr(line, "stime=")) system = std::atof(at + 6);
  }
  return ::pclose(p) == 0 ? user + system : 0;
}

bool Export(const fs::path& box, const fs::path& index, const fs::path& out, bool stamp) {
  OwnCodecSlots codecs;
  CAviConverter c(box, index, codecs);
  ConvertSettings s;
  s.timeStamp = stamp;
  s.folder = out;
  fs::create_directories(out);
  s.stem = (out / "IMG00001").string();
  Done done;
  if (!c.Start(s, &done)) return false;
  const bool ok = done.Wait();
  c.WaitForThread(tavik::INFINITE);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = std::max(10, argc > 1 ? std::atoi(argv[1]) : 150);
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
  const int turns = std::max(1, argc > 3 ? std::atoi(argv[3]) : 6);
  // The copy takes some milliseconds: many more turns of it.
  const int copyTurns = turns * 16;
  const int core = bench::StayOnThisCore();
  std::string tmpl = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                     "avi-bench-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = tmpl;

  // A box of D1 MPEG-4 frames of one camera, 30 a second, and the same
  // frames as a raw stream for ffmpeg.
  EncoderHandle enc(CreateEncoder(1));
  enc->SetOption(kKeyInterval);
  enc->Open(kW, kH, kQuality, kPictureUyvy, 1);
  std::vector<uint8_t> out(size_t(kW) * kH * 4), data(kBoxHeaderSize, 0);
  std::vector<IdxEntry> entries;
  std::ofstream raw(dir / "frames.m4v", std::ios::binary);
  uint64_t frameBytes = 0;
  for (int t = 0; t < frames; ++t) {
    const auto pic = Picture(t);
    uint32_t size = 0;
    uint8_t key = 0;
    const int v = enc->Encode(pic.data(), out.data(), out.size(), &size, &key, 0);
    FrameHeader fh{};
    fh.codecKind = 1;
    fh.keyFrame = key;
    fh.frameRate = 30;
    IdxEntry e{};
    e.time = SYSTEMTIME{2024, 3, 5, 15, 10, uint16_t(t / 1800 % 60), uint16_t(t / 30 % 60), uint16_t(t % 30 * 33)};
    e.width = kW;
    e.height = kH;
    e.recordLength = uint32_t(kFrameHeaderSize + size);
    e.offset = uint32_t(data.size());
    data.insert(data.end(), reinterpret_cast<uint8_t*>(&fh), reinterpret_cast<uint8_t*>(&fh) + sizeof fh);
    data.insert(data.end(), out.begin(), out.begin() + size);
    raw.write(reinterpret_cast<const char*>(out.data()), size);
    frameBytes += size;
    entries.push_back(e);
    enc->EndEncode(v);
  }
  raw.close();
  BoxFileHeader head{};
  head.magic = kIndexMagic;
  head.recordCount = uint32_t(entries.size());
  const fs::path box = dir / "IMG00001.BOX", index = dir / "IMG00001.IDX";
  std::ofstream(box, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  {
    std::ofstream i(index, std::ios::binary);
    i.write(reinterpret_cast<const char*>(&head), sizeof head);
    i.write(reinterpret_cast<const char*>(entries.data()), std::streamsize(entries.size() * sizeof(IdxEntry)));
  }

  const std::string command = "ffmpeg -hide_banner -nostdin -benchmark -threads 1 -c:v mpeg4 -f m4v -i '" +
                              (dir / "frames.m4v").string() +
                              "' -threads 1 -filter_threads 1 -c:v mpeg4 -qscale:v " +
                              std::to_string(QuantiserForQuality(kQuality)) + " -bf 0 -g " +
                              std::to_string(kKeyInterval) + " -f null -";
  std::printf("%d D1 MPEG-4 frames (%.1f MiB), %d rounds of %d turns (the copy %d), on core %d; reference: %s\n",
              frames, double(frameBytes) / (1 << 20), rounds, turns, copyTurns, core, command.c_str());
  // The copy export, and the reference: each record's frame bytes read at
  // its place and written to one file. Wall and CPU seconds.
  struct Took {
    double wall = 0, cpu = 0;
  };
  const auto copyExport = [&](Took* t) {
    fs::remove_all(dir / "copied");  // the last turn's output, outside the time
    const double c0 = CpuSeconds(RUSAGE_SELF);
    const auto w0 = std::chrono::steady_clock::now();
    const bool ok = Export(box, index, dir / "copied", false);
    t->wall += WallSeconds(w0);
    t->cpu += CpuSeconds(RUSAGE_SELF) - c0;
    return ok;
  };
  const auto plainCopy = [&](Took* t) {
    fs::remove_all(dir / "plain");  // the last turn's output, outside the time
    const double c0 = CpuSeconds(RUSAGE_SELF);
    const auto w0 = std::chrono::steady_clock::now();
    // On a thread of its own, as the export's worker is.
    std::thread copier([&] {
      fs::create_directories(dir / "plain");
      std::ifstream in(box, std::ios::binary);
      std::ofstream o(dir / "plain" / "frames.bin", std::ios::binary);
      std::vector<char> buf;
      for (const IdxEntry& e : entries) {
        buf.resize(e.recordLength - kFrameHeaderSize);
        in.seekg(e.offset + kFrameHeaderSize);
        in.read(buf.data(), std::streamsize(buf.size()));
        o.write(buf.data(), std::streamsize(buf.size()));
      }
    });
    copier.join();
    t->wall += WallSeconds(w0);
    t->cpu += CpuSeconds(RUSAGE_SELF) - c0;
  };
  // The stamped export and ffmpeg: CPU seconds of each.
  bool failed = false;
  const auto stampedExport = [&](double* cpu) {
    fs::remove_all(dir / "stamped");  // the last turn's output, outside the time
    const double c0 = CpuSeconds(RUSAGE_SELF);
    if (!Export(box, index, dir / "stamped", true)) {
      std::fprintf(stderr, "stamped export failed\n");
      failed = true;
    }
    *cpu += CpuSeconds(RUSAGE_SELF) - c0;
  };
  const auto ffmpeg = [&](double* cpu) {
    const double took = FfmpegCpuSeconds(command);
    if (took <= 0) {
      std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
      failed = true;
    }
    *cpu += took;
  };
  bench::PrintFigure("avi: load average at start", bench::LoadAverage(), "no aim", 1);
  bench::Rounds figures;
  for (int r = 0; r < rounds; ++r, figures.NextRound()) {
    double stamped = 0, reference = 0;
    bench::TakeTurns(turns, {[&](int) { stampedExport(&stamped); }, [&](int) { ffmpeg(&reference); }});
    Took copied, plain;
    bench::TakeTurns(copyTurns, {[&](int) { plainCopy(&plain); }, [&](int) {
                                   if (!copyExport(&copied)) {
                                     std::fprintf(stderr, "copy export failed\n");
                                     failed = true;
                                   }
                                 }});
    if (failed) return 1;
    const double all = double(frames) * turns;
    const double mib = double(frameBytes) / (1 << 20) * copyTurns;
    figures.Add("avi: stamped export, frames per CPU second", all / stamped, "no aim", 1);
    figures.Add("avi: ffmpeg decode and encode, frames per CPU second", all / reference, "no aim", 1);
    figures.Add("avi: stamped export to ffmpeg", reference / stamped, "aim: at least 0.8");
    figures.Add("avi: copy export, MiB/s", mib / copied.wall, "no aim", 1);
    figures.Add("avi: plain copy of the frame bytes, MiB/s", mib / plain.wall, "no aim", 1);
    figures.Add("avi: copy export to the plain copy", plain.wall / copied.wall, "aim: at least 0.9");
    figures.Add("avi: copy export to the plain copy, process CPU", plain.cpu / copied.cpu, "no aim");
  }
  fs::remove_all(dir);
  figures.PrintMedians();
  bench::PrintFigure("avi: load average at end", bench::LoadAverage(), "no aim", 1);
  return 0;
}
