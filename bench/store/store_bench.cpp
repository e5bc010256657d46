// Appends frames of 10-60 KB through the recording store and compares its
// throughput with a plain sequential write of the same frame records to the
// same disk, in the same run, like with like:
//  - a new ring (boxes as the preparation makes them: their space allocated,
//    never written) against writing a file whose space was allocated the same
//    way and never written;
//  - a reused ring (every box written before, as in the recorder's life once
//    the ring has gone round) against overwriting that file, written before.
// On both sides each frame record (head and picture) goes to disk in one
// write at the next offset; the store also writes its index entries, which is
// its own work. Both sides flush the file system once at the end, inside the
// time. The two sides of a pair run next to each other, and which one goes
// first alternates between rounds. For context only: a plain write to a new
// file with no space allocated beforehand; the same records written plainly
// into new box-sized files laid out as the ring lays them out, without index
// (the cost of the file layout alone, next to the new ring); the ratios of this process's CPU
// time (each side's own calls, without the disk's write-back), and each
// side's wall time split at the flush: the calls that hand the bytes to the
// system, then the write-back that the flush waits for.
// Usage: store_bench [folder] [megabytes] [rounds]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/uio.h>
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

// Wall time, and the CPU time of this process (user and system): the
// file system's write-back runs in kernel threads and is left out of it, so
// it shows the work of each side's own calls apart from the disk's. `flush`
// is the part of the wall time spent in the final flush.
struct Time {
  double wall = 0, cpu = 0, flush = 0;
};

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

class Stopwatch {
 public:
  Time Read() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(), CpuSeconds() - cpu_};
  }
  // Read() after `flush`, which is timed apart.
  template <class F>
  Time ReadAfterFlush(F flush) const {
    const auto start = std::chrono::steady_clock::now();
    flush();
    Time t = Read();
    t.flush = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return t;
  }

 private:
  std::chrono::steady_clock::time_point wall_ = std::chrono::steady_clock::now();
  double cpu_ = CpuSeconds();
};

[[noreturn]] void Fail(const char* what, const fs::path& where) {
  std::fprintf(stderr, "%s: %s\n", what, where.c_str());
  std::exit(1);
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

double LoadAverage() {
  double load = 0;
  return ::getloadavg(&load, 1) == 1 ? load : -1;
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

// A ring of boxes made as the preparation makes them; each Append is one
// recorder run from start to stop, continuing the same day.
class Ring {
 public:
  Ring(const fs::path& dir, uint32_t boxes) : dir_(dir), paths_(dir) {
    CFileMaker maker(paths_, state_);
    std::vector<DriveDesc> drives = {{'C', DriveType::Fixed, 1ull << 40, 1ull << 40}};
    if (!maker.Load(ImageboxInfo{}, drives) || !maker.MakeBoxes({boxes})) Fail("cannot prepare the store in", dir);
  }

  // From the store's start to the file system flushed after its stop.
  Time Append(const Frames& frames) {
    QuietHost host;
    CImageBoxStore store(paths_, state_, clock_, host);
    StoreSetup setup;
    setup.info = state_.info;
    if (!ReadBoxList(paths_, &setup.boxList)) Fail("cannot read the box list in", dir_);
    Stopwatch watch;
    if (!store.InitStore(setup)) Fail("cannot start the store in", dir_);
    FrameToStore frame;
    frame.width = 704;
    frame.height = 480;
    std::strcpy(frame.title, "CAM01");
    store.SetFrameTime(clock_.LocalTime());
    for (size_t i = 0; i < frames.sizes.size(); ++i) {
      frame.camera = static_cast<uint8_t>(i % 16);
      frame.picture = std::span(frames.pool.data(), frames.sizes[i]);
      if (!store.StoreFrame(frame, i % 25 == 0)) Fail("a frame was not stored in", dir_);
    }
    store.StopStore();
    return watch.ReadAfterFlush([&] { SyncFolder(dir_); });
  }

 private:
  fs::path dir_;
  DirectoryStorePaths paths_;
  NullRing state_;
  VirtualClock clock_;  // one day for every run
};

// Writes every frame record in one call at the next offset from 0, as the
// store writes its data file, closes and flushes.
Time PlainWrite(const fs::path& file, int flags, const Frames& frames) {
  Stopwatch watch;
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
  if (fd < 0) Fail("cannot open", file);
  uint8_t head[kFrameHeaderSize] = {};
  off_t at = 0;
  for (uint32_t size : frames.sizes) {
    const iovec pieces[] = {{head, sizeof head}, {const_cast<uint8_t*>(frames.pool.data()), size}};
    const auto want = static_cast<ssize_t>(sizeof head + size);
    if (::pwritev(fd, pieces, 2, at) != want) Fail("cannot write", file);
    at += want;
  }
  ::close(fd);
  return watch.ReadAfterFlush([&] { SyncFolder(file.parent_path()); });
}

// A new file with its space allocated on disk and flushed, as the
// preparation makes a box file.
void MakeAllocatedFile(const fs::path& file, uint64_t bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create", file);
  if (::posix_fallocate(fd, 0, static_cast<off_t>(bytes)) != 0 || ::fsync(fd) != 0) Fail("cannot allocate", file);
  ::close(fd);
}

// Box-sized files made as above, one for each box of the ring.
std::vector<fs::path> MakeBoxSizedFiles(const fs::path& dir, uint32_t count) {
  fs::create_directories(dir);
  std::vector<fs::path> files;
  for (uint32_t i = 0; i < count; ++i) {
    files.push_back(dir / ("box" + std::to_string(i) + ".bin"));
    MakeAllocatedFile(files.back(), kBoxDataFileSize);
  }
  return files;
}

// Writes every frame record in one call as the ring places it in its data
// files (after the head, on to the next file when a record would not fit),
// with no index, closes and flushes.
Time BoxSizedWrite(const std::vector<fs::path>& files, const Frames& frames) {
  Stopwatch watch;
  uint8_t head[kFrameHeaderSize] = {};
  size_t next = 0;
  int fd = -1;
  off_t at = kBoxDataFileSize;
  for (uint32_t size : frames.sizes) {
    const auto want = static_cast<ssize_t>(sizeof head + size);
    if (at + want > off_t{kBoxDataFileSize}) {
      if (fd >= 0) ::close(fd);
      if (next == files.size()) Fail("the box-sized files are full in", files.front().parent_path());
      fd = ::open(files[next++].c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) Fail("cannot open", files[next - 1]);
      at = kBoxHeaderSize;
    }
    const iovec pieces[] = {{head, sizeof head}, {const_cast<uint8_t*>(frames.pool.data()), size}};
    if (::pwritev(fd, pieces, 2, at) != want) Fail("cannot write", files[next - 1]);
    at += want;
  }
  if (fd >= 0) ::close(fd);
  return watch.ReadAfterFlush([&] { SyncFolder(files.front().parent_path()); });
}

struct Best {
  double value = 1e9;
  void Add(double v) { value = std::min(value, v); }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs a and b next to each other, a first when `a_first`.
template <class A, class B>
void Pair(bool a_first, Time* ta, A a, Time* tb, B b) {
  if (a_first) {
    *ta = a();
    *tb = b();
  } else {
    *tb = b();
    *ta = a();
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const uint64_t mb = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 600;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  std::string tmpl = (base / "store-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;
  const fs::path drive = dir / "drives" / "C";
  const fs::path plain = dir / "plain.bin";
  const fs::path unallocated = dir / "unallocated.bin";
  Frames frames = MakeFrames(mb << 20);
  const uint32_t boxes = static_cast<uint32_t>(frames.bytes / (kBoxDataFileSize - 1'000'000) + 2);
  const double load_at_start = LoadAverage();

  Best plain_new, plain_over, ring_new, ring_reused, plain_unallocated, box_sized;
  std::vector<double> box_sized_ratios;  // new ring against the box-sized files
  // Ratios of the two runs of one pair, next to each other in time: wall and CPU.
  std::vector<double> new_ratios, reused_ratios, new_cpu_ratios, reused_cpu_ratios;
  // The same, split at the flush: before it, and the flush itself.
  std::vector<double> new_call_ratios, reused_call_ratios, new_flush_ratios, reused_flush_ratios;
  auto split = [](const Time& p, const Time& r, std::vector<double>* calls, std::vector<double>* flush) {
    calls->push_back((p.wall - p.flush) / (r.wall - r.flush));
    flush->push_back(p.flush / r.flush);
  };
  for (int round = 0; round < rounds; ++round) {
    const bool plain_first = round % 2 == 0;
    fs::create_directories(drive);
    plain_unallocated.Add(PlainWrite(unallocated, O_CREAT | O_EXCL, frames).wall);
    fs::remove(unallocated);
    MakeAllocatedFile(plain, frames.bytes);
    Ring ring(dir, boxes);
    const std::vector<fs::path> box_files = MakeBoxSizedFiles(dir / "boxsized", boxes);
    SyncFolder(dir);

    Time p, r, b;
    // The box-sized write goes next to the ring, before it or after it.
    if (!plain_first) b = BoxSizedWrite(box_files, frames);
    Pair(plain_first, &p, [&] { return PlainWrite(plain, 0, frames); }, &r, [&] { return ring.Append(frames); });
    if (plain_first) b = BoxSizedWrite(box_files, frames);
    plain_new.Add(p.wall);
    ring_new.Add(r.wall);
    new_ratios.push_back(p.wall / r.wall);
    new_cpu_ratios.push_back(p.cpu / r.cpu);
    split(p, r, &new_call_ratios, &new_flush_ratios);
    box_sized.Add(b.wall);
    box_sized_ratios.push_back(b.wall / r.wall);
    fs::remove_all(dir / "boxsized");
    SyncFolder(dir);
    ring.Append(frames);  // finishes the first lap of the ring, untimed
    Pair(plain_first, &p, [&] { return PlainWrite(plain, 0, frames); }, &r, [&] { return ring.Append(frames); });
    plain_over.Add(p.wall);
    ring_reused.Add(r.wall);
    reused_ratios.push_back(p.wall / r.wall);
    reused_cpu_ratios.push_back(p.cpu / r.cpu);
    split(p, r, &reused_call_ratios, &reused_flush_ratios);

    fs::remove(plain);
    fs::remove_all(dir / "drives");
    SyncFolder(dir);
  }
  fs::remove_all(dir);
  const double mib = static_cast<double>(frames.bytes) / (1 << 20);
  std::printf("frames: %zu (10-60 KB), %.0f MiB, %u boxes of 96 MiB, %d rounds\n", frames.sizes.size(), mib, boxes,
              rounds);
  using bench::PrintFigure;
  PrintFigure("store: load average at start", load_at_start, "no aim", 1);
  PrintFigure("store: load average at end", LoadAverage(), "no aim", 1);
  PrintFigure("store: plain write to a new pre-allocated file, MiB/s", mib / plain_new.value, "no aim", 1);
  PrintFigure("store: plain overwrite of that file, MiB/s", mib / plain_over.value, "no aim", 1);
  PrintFigure("store: new ring, MiB/s", mib / ring_new.value, "no aim", 1);
  PrintFigure("store: reused ring, MiB/s", mib / ring_reused.value, "no aim", 1);
  PrintFigure("store: new ring / new file, best of rounds", plain_new.value / ring_new.value, "aim: at least 0.95", 3);
  PrintFigure("store: reused ring / overwritten file, best of rounds", plain_over.value / ring_reused.value,
              "aim: at least 0.9", 3);
  PrintFigure("store: new ring / new file, median of round ratios", Median(new_ratios), "no aim", 3);
  PrintFigure("store: reused ring / overwritten file, median of round ratios", Median(reused_ratios), "no aim", 3);
  PrintFigure("store: new ring / new file, process CPU, median of round ratios", Median(new_cpu_ratios), "no aim", 3);
  PrintFigure("store: reused ring / overwritten file, process CPU, median of round ratios", Median(reused_cpu_ratios),
              "no aim", 3);
  PrintFigure("store: new ring / new file, wall time before the flush, median of round ratios",
              Median(new_call_ratios), "no aim", 3);
  PrintFigure("store: new ring / new file, the flush, median of round ratios", Median(new_flush_ratios), "no aim", 3);
  PrintFigure("store: reused ring / overwritten file, wall time before the flush, median of round ratios",
              Median(reused_call_ratios), "no aim", 3);
  PrintFigure("store: reused ring / overwritten file, the flush, median of round ratios", Median(reused_flush_ratios),
              "no aim", 3);
  PrintFigure("store: plain write to new box-sized files as the ring lays them out, MiB/s", mib / box_sized.value,
              "no aim", 1);
  PrintFigure("store: new ring / new box-sized files, best of rounds", box_sized.value / ring_new.value, "no aim", 3);
  PrintFigure("store: new ring / new box-sized files, median of round ratios", Median(box_sized_ratios), "no aim", 3);
  PrintFigure("store: plain write to a new file with nothing allocated beforehand, MiB/s",
              mib / plain_unallocated.value, "no aim", 1);
  PrintFigure("store: new ring / new file with nothing allocated beforehand, best of rounds",
              plain_unallocated.value / ring_new.value, "no aim", 3);
  return 0;
}
