// Copies image boxes through the image backup's copy worker and compares its
// throughput with a plain sequential copy of the same files to the same disk,
// in the same run. The worker syncs every file before it counts the backup as
// done (MOVE may empty the boxes next), so the plain copy is measured twice:
// with the same sync per file (the fair reference) and without any. The
// worker and the plain copy with sync run next to each other, taking turns
// at going first; each round prints its figures, then the median of the
// rounds follows.
// Usage: backup_bench [folder] [boxes] [megabytes per box] [rounds]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "backup_files.h"
#include "base/clock.h"
#include "copy_job.h"
#include "figure.h"

namespace fs = std::filesystem;
using namespace dvr;
using namespace dvr::backup;

namespace {

class QuietStatus final : public IBackupStatus {
 public:
  void SetStatusText(const char*) override {}
  void SetStatusPos(int) override {}
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void WriteFile(const fs::path& p, size_t bytes, std::mt19937& gen) {
  std::vector<char> block(1 << 20);
  for (char& c : block) c = static_cast<char>(gen());
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (size_t done = 0; done < bytes; done += block.size())
    if (::write(fd, block.data(), std::min(block.size(), bytes - done)) < 0) std::perror("write");
  ::fsync(fd);
  ::close(fd);
}

// The reference: read and write each file in 1 MiB pieces, optionally
// syncing it, into one folder.
void PlainCopy(const std::vector<fs::path>& files, const fs::path& to, bool sync) {
  fs::create_directories(to);
  std::vector<char> buf(1 << 20);
  for (const fs::path& f : files) {
    int in = ::open(f.c_str(), O_RDONLY);
    int out = ::open((to / f.filename()).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t n;
    while ((n = ::read(in, buf.data(), buf.size())) > 0)
      if (::write(out, buf.data(), static_cast<size_t>(n)) != n) std::perror("write");
    if (sync) ::fsync(out);
    ::close(in);
    ::close(out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const int boxes = std::max(1, argc > 2 ? std::atoi(argv[2]) : 4);
  const int mb = std::max(1, argc > 3 ? std::atoi(argv[3]) : 96);
  const int rounds = std::max(1, argc > 4 ? std::atoi(argv[4]) : 5);

  std::string tmpl = (base / "backup-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = tmpl;
  const fs::path imagebox = root / "drives" / "D" / "Imagebox";
  fs::create_directories(imagebox);
  std::mt19937 gen(7);
  std::vector<BoxListEntry> entries;
  for (int b = 0; b < boxes; ++b) {
    char name[32];
    const uint32_t number = static_cast<uint32_t>(b + 1);
    std::snprintf(name, sizeof name, "IMG%05u.BOX", number);
    WriteFile(imagebox / name, size_t(mb) << 20, gen);
    for (const char* ext : {"IDX", "DIM"}) {
      std::snprintf(name, sizeof name, "IMG%05u.%s", number, ext);
      WriteFile(imagebox / name, 1 << 20, gen);
    }
    entries.push_back(MakeBoxListEntry('D', number));
  }
  DirectoryStorePaths paths(root);
  BackupList list;
  list.Collect(paths, entries);
  std::vector<fs::path> sources;
  uint64_t bytes = 0;
  for (const BackupFile& f : list.files()) {
    sources.push_back(paths.Map(f.path));
    bytes += fs::file_size(sources.back());
  }

  QuietStatus status;
  std::atomic<bool> running{true};
  const double mib = double(bytes) / (1 << 20);
  std::printf("%d boxes, %.0f MiB, %d rounds in %s\n", boxes, mib, rounds, base.c_str());
  const fs::path target = root / "drives" / "E";
  // Each measurement starts with no writes pending from the one before.
  const auto timed = [&](auto copy) {
    fs::remove_all(target);
    ::sync();
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = copy();
    return ok ? Seconds(t0) : -1.0;
  };
  const auto workerCopy = [&] {
    CopyJob job(paths, RealClock(), running, status, target / "Back", "E:\\Back");
    RunResult result = job.Run(list.files(), bytes);
    if (result.kind != RunResult::kDone) std::fprintf(stderr, "copy failed: %s\n", result.failure.c_str());
    return result.kind == RunResult::kDone;
  };
  const auto plainCopy = [&](bool sync) {
    return [&, sync] {
      PlainCopy(sources, target / "plain", sync);
      return true;
    };
  };
  // Both once before timing: the first copy of a run pays for the cold start.
  if (timed(workerCopy) < 0) {
    fs::remove_all(root);
    return 1;
  }
  timed(plainCopy(true));
  bench::Rounds figures;
  for (int r = 0; r < rounds; ++r, figures.NextRound()) {
    // The worker and the plain copy with sync next to each other, taking
    // turns at going first.
    double worker = 0, plainSync = 0;
    if (r % 2 == 0) {
      worker = timed(workerCopy);
      plainSync = timed(plainCopy(true));
    } else {
      plainSync = timed(plainCopy(true));
      worker = timed(workerCopy);
    }
    const double plain = timed(plainCopy(false));
    if (worker < 0) {
      fs::remove_all(root);
      return 1;
    }
    figures.Add("backup: copy worker (1 MiB pieces, sync per file), MiB/s", mib / worker, "no aim", 1);
    figures.Add("backup: plain copy (1 MiB pieces, sync per file), MiB/s", mib / plainSync, "no aim", 1);
    figures.Add("backup: plain copy (1 MiB pieces, no sync), MiB/s", mib / plain, "no aim", 1);
    figures.Add("backup: copy worker to the plain copy with sync", plainSync / worker, "aim: at least 0.9");
    figures.Add("backup: copy worker to the plain copy without sync", plain / worker, "no aim");
  }
  fs::remove_all(root);
  figures.PrintMedians();
  return 0;
}
