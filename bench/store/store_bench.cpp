// Appends frames of 10-60 KB through the recording store and compares its
// throughput with a plain sequential write of the same bytes to the same disk,
// in the same run, like with like: a fresh ring (boxes written for the first
// time: the file system converts their allocated but never written blocks as
// they fill) against writing a new file, and a reused ring (every box written
// before, as in the recorder's normal life once the ring has gone round once)
// against overwriting a file of the same size. Both sides sync once at the end.
// Usage: store_bench [folder] [megabytes] [rounds]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "base/clock.h"
#include "figure.h"
#include "store/box_list.h"
#include "store/image_box_store.h"
#include "store/prepare/file_maker.h"

namespace fs = std::filesystem;
using namespace dvr;

namespace {

class NullRing final : public RingStateFile {
 public:
  Status Save(const ImageboxInfo& i) override {
    info = i;
    return Status::Ok();
  }
  ImageboxInfo info{};
};

class QuietHost final : public StoreHost {};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One flush of the whole file system for either side, so both pay one
// journal commit; best-of rounds keep other programs' writes out.
void SyncFolder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

struct Frames {
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> pool;  // pictures are slices of this
  uint64_t bytes = 0;         // as stored: frame header + picture
};

Frames MakeFrames(uint64_t total_bytes) {
  Frames f;
  std::mt19937 rng(42);
  std::uniform_int_distribution<uint32_t> size(10 * 1024, 60 * 1024);
  f.pool.resize(64 * 1024);
  for (auto& b : f.pool) b = static_cast<uint8_t>(rng());
  while (f.bytes < total_bytes) {
    f.sizes.push_back(size(rng));
    f.bytes += kFrameHeaderSize + f.sizes.back();
  }
  return f;
}

struct StoreTimes {
  double fresh = 0, reused = 0;
};

// Appends every frame once through a store over `paths`; the clock is the
// caller's so that a second pass continues the same day.
double AppendAll(const DirectoryStorePaths& paths, NullRing& ring, VirtualClock& clock, const fs::path& dir,
                 const Frames& frames) {
  QuietHost host;
  CImageBoxStore store(paths, ring, clock, host);
  StoreSetup setup;
  setup.info = ring.info;
  if (!ReadBoxList(paths, &setup.boxList)) std::exit(1);
  auto start = std::chrono::steady_clock::now();
  if (!store.InitStore(setup)) std::exit(1);
  FrameToStore frame;
  frame.width = 704;
  frame.height = 480;
  std::strcpy(frame.title, "CAM01");
  store.SetFrameTime(clock.LocalTime());
  for (size_t i = 0; i < frames.sizes.size(); ++i) {
    frame.camera = static_cast<uint8_t>(i % 16);
    frame.picture = std::span(frames.pool.data(), frames.sizes[i]);
    if (!store.StoreFrame(frame, i % 25 == 0)) std::exit(1);
  }
  store.StopStore();
  SyncFolder(dir);
  return Seconds(start);
}

StoreTimes RunStore(const fs::path& dir, const Frames& frames, uint32_t boxes) {
  DirectoryStorePaths paths(dir);
  NullRing ring;
  CFileMaker maker(paths, ring);
  std::vector<DriveDesc> drives = {{'C', DriveType::Fixed, 1ull << 40, 1ull << 40}};
  if (!maker.Load(ImageboxInfo{}, drives) || !maker.MakeBoxes({boxes})) {
    std::fprintf(stderr, "cannot prepare the store in %s\n", dir.c_str());
    std::exit(1);
  }
  SyncFolder(dir);
  VirtualClock clock;
  StoreTimes t;
  t.fresh = AppendAll(paths, ring, clock, dir, frames);
  AppendAll(paths, ring, clock, dir, frames);  // finishes the first lap of the ring, untimed
  t.reused = AppendAll(paths, ring, clock, dir, frames);
  return t;
}

void WriteFrames(int fd, const Frames& frames) {
  uint8_t head[kFrameHeaderSize] = {};
  for (uint32_t size : frames.sizes) {
    if (::write(fd, head, sizeof head) != static_cast<ssize_t>(sizeof head)) std::exit(1);
    if (::write(fd, frames.pool.data(), size) != static_cast<ssize_t>(size)) std::exit(1);
  }
}

struct PlainTimes {
  double fresh = 0, overwrite = 0;
};

// The same bytes to a new file, then over that file again from its start.
PlainTimes RunPlainWrite(const fs::path& dir, const Frames& frames) {
  fs::path file = dir / "plain.bin";
  PlainTimes t;
  auto start = std::chrono::steady_clock::now();
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::exit(1);
  WriteFrames(fd, frames);
  ::close(fd);
  SyncFolder(dir);
  t.fresh = Seconds(start);
  start = std::chrono::steady_clock::now();
  fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) std::exit(1);
  WriteFrames(fd, frames);
  ::close(fd);
  SyncFolder(dir);
  t.overwrite = Seconds(start);
  fs::remove(file);
  SyncFolder(dir);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const uint64_t mb = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 600;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  std::string tmpl = (base / "store-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  fs::path dir = tmpl;
  fs::create_directories(dir / "drives" / "C");
  Frames frames = MakeFrames(mb << 20);
  const uint32_t boxes = static_cast<uint32_t>(frames.bytes / (kBoxDataFileSize - 1'000'000) + 2);

  double best_plain = 1e9, best_overwrite = 1e9, best_fresh = 1e9, best_reused = 1e9;
  std::vector<double> fresh_ratios, reused_ratios;  // of the runs of one round, next to each other in time
  for (int round = 0; round < rounds; ++round) {
    const PlainTimes plain = RunPlainWrite(dir, frames);
    StoreTimes t = RunStore(dir, frames, boxes);
    best_plain = std::min(best_plain, plain.fresh);
    best_overwrite = std::min(best_overwrite, plain.overwrite);
    best_fresh = std::min(best_fresh, t.fresh);
    best_reused = std::min(best_reused, t.reused);
    fresh_ratios.push_back(plain.fresh / t.fresh);
    reused_ratios.push_back(plain.overwrite / t.reused);
    fs::remove_all(dir / "drives" / "C");
    fs::create_directories(dir / "drives" / "C");
    SyncFolder(dir);
  }
  fs::remove_all(dir);
  const double mib = static_cast<double>(frames.bytes) / (1 << 20);
  std::printf("frames: %zu (10-60 KB), %.0f MiB, %u boxes of 96 MiB, best of %d rounds\n", frames.sizes.size(), mib,
              boxes, rounds);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  using bench::PrintFigure;
  PrintFigure("store: plain write to a new file, MiB/s", mib / best_plain, "no aim", 1);
  PrintFigure("store: plain overwrite of that file, MiB/s", mib / best_overwrite, "no aim", 1);
  PrintFigure("store: new ring, MiB/s", mib / best_fresh, "no aim", 1);
  PrintFigure("store: reused ring, MiB/s", mib / best_reused, "no aim", 1);
  PrintFigure("store: new ring / new file, best of rounds", best_plain / best_fresh, "aim: at least 0.95", 3);
  PrintFigure("store: reused ring / overwritten file, best of rounds", best_overwrite / best_reused,
              "aim: at least 0.9", 3);
  PrintFigure("store: new ring / new file, median of round ratios", median(fresh_ratios), "no aim", 3);
  PrintFigure("store: reused ring / overwritten file, median of round ratios", median(reused_ratios), "no aim", 3);
  return 0;
}
