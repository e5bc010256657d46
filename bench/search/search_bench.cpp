// The search program's two scans over outside files, each against one plain
// pass over the same bytes in the same run:
//  - the day list (build and sort) over a box summary of 1,048,575 records
//    (the most a box list names), once with a year of boxes and once with
//    every box on the chosen day;
//  - opening a box with a full index (32,764 entries): reading the index and
//    counting the day's frames per camera, hour and minute.
// The summary is in memory (loaded at start); the index file is read once
// before timing, so both sides read it from the page cache. Each round times
// both sides of each scan next to each other, taking turns at going first
// (the short index scan 20 turns each), and prints its figures; then the
// median of the rounds follows. The times are wall time, what a person
// waits; the ratios are of the process's CPU time, from which the other
// programs of a busy machine take nothing. The benchmark stays on the core
// it starts on, where the day list builds on one thread (the program builds
// it on up to four where it has the cores: measured by the calling thread's
// CPU, as before, three quarters of its work went uncounted).
// Usage: search_bench [folder] [rounds=7]
#include <fcntl.h>
#include <time.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "box_index.h"
#include "figure.h"
#include "process_cpu.h"
#include "turns.h"
#include "day_search.h"
#include "profile/profile_file.h"
#include "search_setup.h"

namespace fs = std::filesystem;
using namespace dvr;
using namespace dvr::search;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

double ProcessCpuMs() { return bench::OwnProcessCpuSeconds() * 1e3; }

// Wall time, which a person waits, and this process's CPU time, from which
// the other programs of a busy machine take nothing: the ratios are of CPU.
struct Took {
  double wall = 0, cpu = 0;  // ms
  Took& operator+=(const Took& o) {
    wall += o.wall;
    cpu += o.cpu;
    return *this;
  }
};
template <typename F>
Took TimeMs(F&& f) {
  const auto t = Clock::now();
  const double c = ProcessCpuMs();
  f();
  return {Ms(t), ProcessCpuMs() - c};
}

// The plain pass: read the file and add up its 64-bit words.
uint64_t PlainPass(const fs::path& p, std::vector<uint64_t>& buffer) {
  const int fd = ::open(p.c_str(), O_RDONLY);
  const off_t n = ::lseek(fd, 0, SEEK_END);
  buffer.resize(size_t(n) / 8 + 1);
  (void)!::pread(fd, buffer.data(), size_t(n), 0);
  ::close(fd);
  uint64_t sum = 0;
  for (size_t i = 0; i < size_t(n) / 8; ++i) sum += buffer[i];
  return sum;
}

IdxEntry EntryAt(int day, int second_of_day, int camera, uint8_t events) {
  IdxEntry e{};
  e.time = {2024, 5, 0, uint16_t(day), uint16_t(second_of_day / 3600), uint16_t(second_of_day / 60 % 60),
            uint16_t(second_of_day % 60), uint16_t(second_of_day * 7 % 1000)};
  e.camera = uint8_t(camera);
  e.events = events;
  return e;
}

void WriteSettings(const fs::path& c, uint32_t boxes) {
  ProfileFile f(c / "VelmarDvrSet.ini");
  (void)f.WriteInt(kSetupSection, kAutoExcuteKey, 0);
  CommonInfo common{};
  (void)f.WriteStruct(kSetupSection, kCommonInfoKey, &common, sizeof common);
  ImageboxInfo info{};
  info.boxCount = boxes;
  (void)f.WriteStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info);
}

// A summary of `n` boxes: box i begins on day 1 + i % spread of May 2024.
void WriteStore(const fs::path& c, uint32_t n, int spread) {
  std::vector<BoxListEntry> list(n);
  std::vector<BoxCatalogRecord> summary(n);
  for (uint32_t i = 0; i < n; ++i) {
    list[i] = MakeBoxListEntry('D', i & kBoxNumberMask);
    BoxCatalogRecord& r = summary[i];
    r.head.magic = kIndexMagic;
    r.head.recordCount = 1000 + i % 30000;
    const int day = spread == 1 ? 14 : 1 + int(i % uint32_t(spread));
    r.firstEntry = EntryAt(day, int((i * 7919u) % 86000u), 0, 1);
    r.head.lastEntry = EntryAt(day, int((i * 7919u) % 86000u) + 300, 0, 1);
    r.head.audioFile[i % 16] = 1;
  }
  std::ofstream(c / "Imagebox.inx", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(list.data()), std::streamsize(list.size() * 4));
  std::ofstream(c / "total.inx", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(summary.data()), std::streamsize(summary.size() * 160));
}

void WriteFullIndex(const fs::path& d) {
  fs::create_directories(d / "Imagebox");
  BoxFileHeader head{};
  head.magic = kIndexMagic;
  head.recordCount = kIndexCapacity;
  head.lastIndex = kIndexCapacity - 1;
  std::vector<IdxEntry> entries(kIndexCapacity);
  for (uint32_t i = 0; i < kIndexCapacity; ++i)
    entries[i] = EntryAt(14, int(i * 2 % 86400), int(i % 16), uint8_t(1u << (i % 5)));
  head.lastEntry = entries.back();
  std::ofstream out(d / "Imagebox" / "IMG00001.IDX", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&head), sizeof head);
  out.write(reinterpret_cast<const char*>(entries.data()), std::streamsize(entries.size() * 32));
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "search-bench";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  // Every side on one core, so that none gets a quieter one on a busy
  // machine; the day list, which the program builds on up to four threads
  // where it has the cores, then builds on one, its work all on the
  // measuring thread.
  std::printf("on core %d\n", bench::StayOnThisCore());
  const fs::path c = folder / "drives" / "C";
  fs::create_directories(c);
  DirectoryStorePaths paths(folder);
  SettingsLocation where{c, folder, "bench"};
  std::vector<uint64_t> buffer;
  uint64_t sink = 0;

  std::printf("Day list over %u summary records in memory (build and sort; plain pass = add up the records' bytes)\n",
              kBoxListCapacity);
  for (int spread : {31, 1}) {
    WriteSettings(c, kBoxListCapacity);
    WriteStore(c, kBoxListCapacity, spread);
    CSearchSetup setup(where, paths);
    if (!setup.LoadSetup(nullptr)) {
      std::fprintf(stderr, "the bench store does not load\n");
      return 1;
    }
    const auto* words = reinterpret_cast<const uint64_t*>(setup.summary().data());
    const size_t count = setup.summary().size() * sizeof(BoxCatalogRecord) / 8;
    const auto plainPass = [&] {
      uint64_t sum = 0;
      for (size_t i = 0; i < count; ++i) sum += words[i];
      sink += sum;
    };
    CDayList list;
    plainPass();  // both once before timing: pages touched, buffers made
    list.Build(setup, {2024, 5, 14});
    list.Sort();
    const std::string name = spread == 1 ? "search: every box on the day" : "search: boxes over a month";
    bench::Rounds figures;
    for (int r = 0; r < rounds; ++r, figures.NextRound()) {
      // The two sides take turns at going first.
      Took plain, build, sort;
      const auto plainSide = [&] { plain = TimeMs(plainPass); };
      const auto listSide = [&] {
        build = TimeMs([&] { list.Build(setup, {2024, 5, 14}); });
        sort = TimeMs([&] { list.Sort(); });
      };
      if (r % 2 == 0) {
        plainSide();
        listSide();
      } else {
        listSide();
        plainSide();
      }
      figures.Add(name + ", boxes listed", list.count(), "no aim", 0);
      figures.Add(name + ", list built and sorted, ms", build.wall + sort.wall, "goal under 100", 2);
      figures.Add(name + ", of which built, ms", build.wall, "no aim", 2);
      figures.Add(name + ", plain pass, ms", plain.wall, "no aim", 2);
      figures.Add(name + ", listed / plain pass, CPU", (build.cpu + sort.cpu) / plain.cpu, "at most 3", 2);
    }
    figures.PrintMedians();
  }
  fs::remove(c / "total.inx");

  std::printf("Opening a box with a full index (%u entries; plain pass = read and add up the .IDX), 20 times\n",
              kIndexCapacity);
  WriteFullIndex(folder / "drives" / "D");
  const fs::path idx = folder / "drives" / "D" / "Imagebox" / "IMG00001.IDX";
  CBoxIndex index;
  auto counts = std::make_unique<FrameCounts>();
  CRecordTypeFilter filter;
  filter.ToggleAllTypes();
  const auto open = [&] {
    counts->Clear();
    if (!index.ReadIndex(paths, MakeBoxListEntry('D', 1)).ok()) std::abort();
    CountDayFrames(index, {2024, 5, 14}, filter, counts.get());
    for (int cam = 0; cam < 16; ++cam)
      for (int h = 0; h < 24; ++h) sink += counts->HourHasFrames(cam, h);
  };
  sink += PlainPass(idx, buffer);
  open();
  bench::Rounds figures;
  for (int r = 0; r < rounds; ++r, figures.NextRound()) {
    Took plain, opened;
    bench::TakeTurns(20, {[&](int) { plain += TimeMs([&] { sink += PlainPass(idx, buffer); }); },
                          [&](int) { opened += TimeMs(open); }});
    figures.Add("search: open and count, ms", opened.wall / 20, "goal under 20", 3);
    figures.Add("search: plain pass over the index, ms", plain.wall / 20, "no aim", 3);
    figures.Add("search: open and count / plain pass, CPU", opened.cpu / plain.cpu, "at most 3", 2);
  }
  figures.PrintMedians();
  std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sink & 0xFF));
  fs::remove_all(folder);
  return 0;
}
