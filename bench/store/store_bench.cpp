// Appends frames of 10-60 KB through the recording store and compares its
// throughput with a plain sequential write of the same frame records to the
// same disk, in the same run, like with like:
//  - a new ring (boxes as the preparation makes them: their space allocated,
//    never written) against writing a file whose space was allocated the same
//    way and never written, and against writing new box-sized files laid out
//    as the ring lays them out, without index (the cost of the file layout
//    alone, next to the new ring);
//  - a reused ring (every box written before, as in the recorder's life once
//    the ring has gone round) against overwriting that file, written before.
// On every side each frame record (head and picture) goes to disk in one
// write at the next offset; the store also writes its index entries, which is
// its own work. The sides take short turns, each one run of the side from
// its start to its stop over a slice of the frames, followed by the
// write-back of that side's own files, waited for (not a flush of the whole
// file system, which would wait for whatever the disk's other writers left
// dirty); which side goes first goes round from turn to turn. A round's
// figure is the median over its turns of the two sides' ratio, so that a
// stall of the shared disk in one side's turn does not decide it; each round
// prints its figures, then the median of the rounds follows. The whole
// benchmark stays on the core it started on. For context only: a plain write
// to a new file with no space allocated beforehand; dd writing as many bytes
// with conv=fdatasync in the same folder; the ratios of this process's CPU
// time (each side's own calls, without the disk's write-back), and each
// side's wall time split into the calls that hand the bytes to the system and
// the write-back waited for.
// Usage: store_bench [folder] [megabytes=600] [rounds=7] [turns=6]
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
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "base/clock.h"
#include "figure.h"
#include "turns.h"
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
  Time& operator+=(const Time& o) {
    wall += o.wall;
    cpu += o.cpu;
    flush += o.flush;
    return *this;
  }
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

// One flush of the whole file system, between the timed parts: what the last
// part left dirty is not written back inside the next one's time.
void SyncFolder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

// Writes the dirty pages of `files` to the disk and waits for them: one
// side's own write-back. The writes of every file start before the first
// wait, so a side's files go to the disk together, as one flush would send
// them.
void WriteBack(const std::vector<fs::path>& files) {
  std::vector<int> fds;
  for (const fs::path& f : files) {
    fds.push_back(::open(f.c_str(), O_RDONLY | O_CLOEXEC));
    if (fds.back() < 0) Fail("cannot open", f);
    if (::sync_file_range(fds.back(), 0, 0, SYNC_FILE_RANGE_WRITE) != 0) Fail("cannot write back", f);
  }
  for (size_t i = 0; i < fds.size(); ++i) {
    if (::sync_file_range(fds[i], 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                            SYNC_FILE_RANGE_WAIT_AFTER) != 0)
      Fail("cannot write back", files[i]);
    ::close(fds[i]);
  }
}

// Drops the pages of `files`, written back, from the page cache: every side
// begins a pass with none of its pages cached, as the recorder finds a box
// it wrote long ago, not one side with the pages its last pass left cached
// and the other without.
void DropCached(const std::vector<fs::path>& files) {
  for (const fs::path& f : files) {
    int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("cannot open", f);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Every file under `dir`.
std::vector<fs::path> FilesUnder(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  return files;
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

// One side of a figure: writes the frames in slices, one each turn, from
// Open to Close.
class Side {
 public:
  virtual ~Side() = default;
  virtual void Open() {}
  virtual void Write(const Frames& frames, size_t from, size_t to) = 0;
  virtual void Close() {}
  // The files whose write-back ends each turn.
  virtual std::vector<fs::path> Files() const = 0;
};

// One pass of every side over all the frames, in `turns` turns: each turn
// opens the side, writes a slice of the frames, closes it and waits for the
// write-back of its files. The pass begins with none of the sides' pages
// cached. What each side took in each turn.
std::vector<std::vector<Time>> Pass(const std::vector<Side*>& sides, const Frames& frames, int turns) {
  std::vector<std::vector<Time>> took(sides.size(), std::vector<Time>(size_t(turns)));
  std::vector<std::function<void(int)>> turn;
  for (size_t i = 0; i < sides.size(); ++i)
    turn.push_back([&, i](int k) {
      Side& side = *sides[i];
      const size_t n = frames.sizes.size();
      Stopwatch watch;
      side.Open();
      side.Write(frames, n * size_t(k) / size_t(turns), n * size_t(k + 1) / size_t(turns));
      side.Close();
      took[i][size_t(k)] = watch.ReadAfterFlush([&] { WriteBack(side.Files()); });
    });
  for (Side* side : sides) {
    std::vector<fs::path> made;  // a side's file may be made in its first turn
    for (const fs::path& f : side->Files())
      if (fs::exists(f)) made.push_back(f);
    WriteBack(made);
    DropCached(made);
  }
  bench::TakeTurns(turns, turn);
  return took;
}

// The sum of a side's turns.
Time Sum(const std::vector<Time>& turns) {
  Time all;
  for (const Time& t : turns) all += t;
  return all;
}

// The median over the turns of a's wall time / b's: a turn in which the
// disk stalls for one side, as a shared disk does now and then for a few
// hundred milliseconds, does not decide the figure.
double TurnRatio(const std::vector<Time>& a, const std::vector<Time>& b) {
  std::vector<double> ratios;
  for (size_t k = 0; k < a.size() && k < b.size(); ++k) ratios.push_back(a[k].wall / b[k].wall);
  return bench::Median(ratios);
}

// A ring of boxes made as the preparation makes them; each turn is one
// recorder run from the store's start to its stop, continuing the same day.
class Ring final : public Side {
 public:
  Ring(const fs::path& dir, uint32_t boxes) : dir_(dir), paths_(dir) {
    CFileMaker maker(paths_, state_);
    std::vector<DriveDesc> drives = {{'C', DriveType::Fixed, 1ull << 40, 1ull << 40}};
    if (!maker.Load(ImageboxInfo{}, drives) || !maker.MakeBoxes({boxes})) Fail("cannot prepare the store in", dir);
    // Read before the recorder starts its store, outside the store's time.
    if (!ReadBoxList(paths_, &boxList_)) Fail("cannot read the box list in", dir_);
    boxList_.resize(state_.info.boxCount);
  }

  void Open() override {
    StoreSetup setup;
    setup.info = state_.info;
    setup.boxList = boxList_;
    store_ = std::make_unique<CImageBoxStore>(paths_, state_, clock_, host_);
    if (!store_->InitStore(setup)) Fail("cannot start the store in", dir_);
    store_->SetFrameTime(clock_.LocalTime());
  }
  void Write(const Frames& frames, size_t from, size_t to) override {
    FrameToStore frame;
    frame.width = 704;
    frame.height = 480;
    std::strcpy(frame.title, "CAM01");
    for (size_t i = from; i < to; ++i) {
      frame.camera = static_cast<uint8_t>(i % 16);
      frame.picture = std::span(frames.pool.data(), frames.sizes[i]);
      if (!store_->StoreFrame(frame, i % 25 == 0)) Fail("a frame was not stored in", dir_);
    }
  }
  void Close() override {
    store_->StopStore();
    store_.reset();
  }
  std::vector<fs::path> Files() const override { return FilesUnder(dir_ / "drives"); }

 private:
  fs::path dir_;
  DirectoryStorePaths paths_;
  NullRing state_;
  VirtualClock clock_;  // one day for every run
  QuietHost host_;
  std::vector<BoxListEntry> boxList_;
  std::unique_ptr<CImageBoxStore> store_;
};

// Writes every frame record in one call at the next offset from 0, as the
// store writes its data file, into one file, opened with `flags` the first
// time.
class PlainFile final : public Side {
 public:
  PlainFile(fs::path file, int flags) : file_(std::move(file)), flags_(flags) {}
  void Open() override {
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC | flags_, 0644);
    if (fd_ < 0) Fail("cannot open", file_);
    flags_ = 0;
  }
  void Write(const Frames& frames, size_t from, size_t to) override {
    uint8_t head[kFrameHeaderSize] = {};
    for (size_t i = from; i < to; ++i) {
      const uint32_t size = frames.sizes[i];
      const iovec pieces[] = {{head, sizeof head}, {const_cast<uint8_t*>(frames.pool.data()), size}};
      const auto want = static_cast<ssize_t>(sizeof head + size);
      if (::pwritev(fd_, pieces, 2, at_) != want) Fail("cannot write", file_);
      at_ += want;
    }
  }
  void Close() override {
    ::close(fd_);
    fd_ = -1;
  }
  std::vector<fs::path> Files() const override { return {file_}; }

 private:
  fs::path file_;
  int flags_;
  int fd_ = -1;
  off_t at_ = 0;
};

// A new file with its space allocated on disk and flushed, as the
// preparation makes a box file.
void MakeAllocatedFile(const fs::path& file, uint64_t bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create", file);
  if (::posix_fallocate(fd, 0, static_cast<off_t>(bytes)) != 0 || ::fsync(fd) != 0) Fail("cannot allocate", file);
  ::close(fd);
}

// Writes every frame record in one call as the ring places it in its data
// files (after the head, on to the next file when a record would not fit),
// with no index, into box-sized files made as above, one for each box of the
// ring.
class BoxSizedFiles final : public Side {
 public:
  BoxSizedFiles(const fs::path& dir, uint32_t count) {
    fs::create_directories(dir);
    for (uint32_t i = 0; i < count; ++i) {
      files_.push_back(dir / ("box" + std::to_string(i) + ".bin"));
      MakeAllocatedFile(files_.back(), kBoxDataFileSize);
    }
  }
  // Opens again the file the last turn wrote in.
  void Open() override {
    if (next_ > 0) fd_ = ::open(files_[next_ - 1].c_str(), O_WRONLY | O_CLOEXEC);
  }
  void Write(const Frames& frames, size_t from, size_t to) override {
    uint8_t head[kFrameHeaderSize] = {};
    for (size_t i = from; i < to; ++i) {
      const uint32_t size = frames.sizes[i];
      const auto want = static_cast<ssize_t>(sizeof head + size);
      if (at_ + want > off_t{kBoxDataFileSize}) {
        if (fd_ >= 0) ::close(fd_);
        if (next_ == files_.size()) Fail("the box-sized files are full in", files_.front().parent_path());
        fd_ = ::open(files_[next_++].c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) Fail("cannot open", files_[next_ - 1]);
        at_ = kBoxHeaderSize;
      }
      const iovec pieces[] = {{head, sizeof head}, {const_cast<uint8_t*>(frames.pool.data()), size}};
      if (::pwritev(fd_, pieces, 2, at_) != want) Fail("cannot write", files_[next_ - 1]);
      at_ += want;
    }
  }
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::vector<fs::path> Files() const override { return files_; }

 private:
  std::vector<fs::path> files_;
  size_t next_ = 0;
  int fd_ = -1;
  off_t at_ = kBoxDataFileSize;
};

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

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const uint64_t mb = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 600;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  const int turns = argc > 4 ? std::max(1, std::atoi(argv[4])) : 6;
  std::string tmpl = (base / "store-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;
  const fs::path drive = dir / "drives" / "C";
  Frames frames = MakeFrames(mb << 20);
  const uint32_t boxes = static_cast<uint32_t>(frames.bytes / (kBoxDataFileSize - 1'000'000) + 2);
  const double mib = static_cast<double>(frames.bytes) / (1 << 20);
  std::printf("frames: %zu (10-60 KB), %.0f MiB, %u boxes of 96 MiB, %d rounds of %d turns in %s\n",
              frames.sizes.size(), mib, boxes, rounds, turns, base.c_str());
  std::fflush(stdout);

  using bench::PrintFigure;
  PrintFigure("store: load average at start", bench::LoadAverage(), "no aim", 1);
  bench::Rounds figures;
  for (int round = 0; round < rounds; ++round, figures.NextRound()) {
    fs::create_directories(drive);
    std::vector<Time> u;
    {
      PlainFile unallocated(dir / "unallocated.bin", O_CREAT | O_EXCL);
      u = Pass({&unallocated}, frames, turns)[0];
      fs::remove(dir / "unallocated.bin");
    }
    MakeAllocatedFile(dir / "plain.bin", frames.bytes);
    Ring ring(dir, boxes);
    std::vector<Time> new_plain, new_ring, b, p, r;
    {
      BoxSizedFiles box_sized(dir / "boxsized", boxes);
      PlainFile plain(dir / "plain.bin", 0);
      SyncFolder(dir);
      auto took = Pass({&plain, &ring, &box_sized}, frames, turns);
      new_plain = took[0];
      new_ring = took[1];
      b = took[2];
    }
    fs::remove_all(dir / "boxsized");
    Pass({&ring}, frames, 1);  // finishes the first lap of the ring, untimed
    {
      PlainFile plain(dir / "plain.bin", 0);
      SyncFolder(dir);
      auto took = Pass({&plain, &ring}, frames, turns);
      p = took[0];
      r = took[1];
    }
    fs::remove(dir / "plain.bin");
    fs::remove_all(dir / "drives");
    SyncFolder(dir);
    const double dd = DdSeconds(dir, frames.bytes);

    figures.Add("store: new ring / new file", TurnRatio(new_plain, new_ring), "aim: at least 0.75", 3);
    figures.Add("store: reused ring / overwritten file", TurnRatio(p, r), "aim: at least 0.9", 3);
    figures.Add("store: new ring / new box-sized files laid out as the ring lays them out", TurnRatio(b, new_ring),
                "aim: at least 0.75", 3);
    const Time nr = Sum(new_ring), np = Sum(new_plain), rr = Sum(r), pp = Sum(p), bb = Sum(b);
    figures.Add("store: new ring, MiB/s", mib / nr.wall, "no aim", 1);
    figures.Add("store: plain write to a new pre-allocated file, MiB/s", mib / np.wall, "no aim", 1);
    figures.Add("store: reused ring, MiB/s", mib / rr.wall, "no aim", 1);
    figures.Add("store: plain overwrite of that file, MiB/s", mib / pp.wall, "no aim", 1);
    if (dd > 0) {
      figures.Add("store: dd bs=1M conv=fdatasync of as many bytes to a new file, MiB/s", mib / dd, "no aim", 1);
      figures.Add("store: new ring / dd", dd / nr.wall, "no aim", 3);
    }
    figures.Add("store: new ring / new file, sums of the turns", np.wall / nr.wall, "no aim", 3);
    figures.Add("store: reused ring / overwritten file, sums of the turns", pp.wall / rr.wall, "no aim", 3);
    figures.Add("store: new ring / new box-sized files, sums of the turns", bb.wall / nr.wall, "no aim", 3);
    figures.Add("store: new ring / new file, process CPU", np.cpu / nr.cpu, "no aim", 3);
    figures.Add("store: reused ring / overwritten file, process CPU", pp.cpu / rr.cpu, "no aim", 3);
    figures.Add("store: new ring / new file, wall time before the write-back",
                (np.wall - np.flush) / (nr.wall - nr.flush), "no aim", 3);
    figures.Add("store: new ring / new file, the write-back", np.flush / nr.flush, "no aim", 3);
    figures.Add("store: reused ring / overwritten file, wall time before the write-back",
                (pp.wall - pp.flush) / (rr.wall - rr.flush), "no aim", 3);
    figures.Add("store: reused ring / overwritten file, the write-back", pp.flush / rr.flush, "no aim", 3);
    figures.Add("store: new ring / new box-sized files, wall time before the write-back",
                (bb.wall - bb.flush) / (nr.wall - nr.flush), "no aim", 3);
    figures.Add("store: new ring / new box-sized files, the write-back", bb.flush / nr.flush, "no aim", 3);
    figures.Add("store: new ring / new file with nothing allocated beforehand", Sum(u).wall / nr.wall, "no aim", 3);
  }
  fs::remove_all(dir);
  figures.PrintMedians();
  PrintFigure("store: load average at end", bench::LoadAverage(), "no aim", 1);
  return 0;
}
