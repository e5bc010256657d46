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
// first alternates between rounds; each round prints the pairs' ratios, then
// the median of the rounds follows. For context only: a plain write to a new
// file with no space allocated beforehand; the same records written plainly
// into new box-sized files laid out as the ring lays them out, without index
// (the cost of the file layout alone, next to the new ring); dd writing as
// many bytes with conv=fdatasync in the same folder; the ratios of this
// process's CPU time (each side's own calls, without the disk's write-back),
// and each side's wall time split at the flush: the calls that hand the bytes
// to the system, then the write-back that the flush waits for.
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

// `dd` writing `bytes` zero bytes in 1 MiB blocks to a new file in `dir`,
// flushed before it ends (conv=fdatasync): the wall time, 0 when it failed.
double DdSeconds(const fs::path& dir, uint64_t bytes) {
  const fs::path file = dir / "dd.bin";
  const std::string command = "dd if=/dev/zero of='" + file.string() + "' bs=1M count=" + std::to_string(bytes) +
                              " iflag=count_bytes conv=fdatasync status=none";
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove(file);
  SyncFolder(dir);
  return rc == 0 ? seconds : 0;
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
  const double mib = static_cast<double>(frames.bytes) / (1 << 20);
  std::printf("frames: %zu (10-60 KB), %.0f MiB, %u boxes of 96 MiB, %d rounds in %s\n", frames.sizes.size(), mib,
              boxes, rounds, base.c_str());
  std::fflush(stdout);

  using bench::PrintFigure;
  PrintFigure("store: load average at start", LoadAverage(), "no aim", 1);
  bench::Rounds figures;
  for (int round = 0; round < rounds; ++round, figures.NextRound()) {
    const bool plain_first = round % 2 == 0;
    fs::create_directories(drive);
    const Time u = PlainWrite(unallocated, O_CREAT | O_EXCL, frames);
    fs::remove(unallocated);
    MakeAllocatedFile(plain, frames.bytes);
    Ring ring(dir, boxes);
    const std::vector<fs::path> box_files = MakeBoxSizedFiles(dir / "boxsized", boxes);
    SyncFolder(dir);

    // The two runs of a pair are next to each other in time: their ratios
    // (wall, the process's CPU, and the wall time split at the flush).
    Time p, r, b;
    // The box-sized write goes next to the ring, before it or after it.
    if (!plain_first) b = BoxSizedWrite(box_files, frames);
    Pair(plain_first, &p, [&] { return PlainWrite(plain, 0, frames); }, &r, [&] { return ring.Append(frames); });
    if (plain_first) b = BoxSizedWrite(box_files, frames);
    const Time new_plain = p, new_ring = r;
    fs::remove_all(dir / "boxsized");
    SyncFolder(dir);
    ring.Append(frames);  // finishes the first lap of the ring, untimed
    Pair(plain_first, &p, [&] { return PlainWrite(plain, 0, frames); }, &r, [&] { return ring.Append(frames); });
    fs::remove(plain);
    fs::remove_all(dir / "drives");
    SyncFolder(dir);
    const double dd = DdSeconds(dir, frames.bytes);

    figures.Add("store: new ring / new file", new_plain.wall / new_ring.wall, "aim: at least 0.9", 3);
    figures.Add("store: reused ring / overwritten file", p.wall / r.wall, "aim: at least 0.9", 3);
    figures.Add("store: new ring, MiB/s", mib / new_ring.wall, "no aim", 1);
    figures.Add("store: plain write to a new pre-allocated file, MiB/s", mib / new_plain.wall, "no aim", 1);
    figures.Add("store: reused ring, MiB/s", mib / r.wall, "no aim", 1);
    figures.Add("store: plain overwrite of that file, MiB/s", mib / p.wall, "no aim", 1);
    if (dd > 0) {
      figures.Add("store: dd bs=1M conv=fdatasync of as many bytes to a new file, MiB/s", mib / dd, "no aim", 1);
      figures.Add("store: new ring / dd", dd / new_ring.wall, "no aim", 3);
    }
    figures.Add("store: new ring / new file, process CPU", new_plain.cpu / new_ring.cpu, "no aim", 3);
    figures.Add("store: reused ring / overwritten file, process CPU", p.cpu / r.cpu, "no aim", 3);
    figures.Add("store: new ring / new file, wall time before the flush",
                (new_plain.wall - new_plain.flush) / (new_ring.wall - new_ring.flush), "no aim", 3);
    figures.Add("store: new ring / new file, the flush", new_plain.flush / new_ring.flush, "no aim", 3);
    figures.Add("store: reused ring / overwritten file, wall time before the flush",
                (p.wall - p.flush) / (r.wall - r.flush), "no aim", 3);
    figures.Add("store: reused ring / overwritten file, the flush", p.flush / r.flush, "no aim", 3);
    figures.Add("store: new ring / new box-sized files laid out as the ring lays them out", b.wall / new_ring.wall,
                "aim: at least 0.95", 3);
    figures.Add("store: new ring / new file with nothing allocated beforehand", u.wall / new_ring.wall, "no aim", 3);
  }
  fs::remove_all(dir);
  figures.PrintMedians();
  PrintFigure("store: load average at end", LoadAverage(), "no aim", 1);
  return 0;
}
