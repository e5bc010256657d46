/*
 * Names, makes and deletes the folders of backup runs. A folder's name comes from the drive and
 * the wall clock, and mkdir itself decides whether that name is free, so no separate test can race
 * with another run. When the name is taken, the loop waits for the next second and builds a new
 * one.
 */
#include "backup_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dvr::backup {

namespace fs = std::filesystem;

namespace {
// How long a taken name is waited for before the run gives up.
constexpr int kNameAttempts = 5;
}  // namespace

std::string BackupFolderName(char source_drive, const SYSTEMTIME& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%c_%04d%02d%02d_%02d%02d%02d", source_drive, t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond);
  return buf;
}

std::string VolumeName(const SYSTEMTIME& t) {
  char buf[64];
  // The year is padded with spaces, not zeros, which differs from the folder name for years below
  // 1000.
  std::snprintf(buf, sizeof buf, "%4d%02d%02d %02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return buf;
}

Status MakeBackupFolder(const fs::path& base, const std::string& shown_base, char source_drive, Clock& clock,
                        fs::path* folder, std::string* name) {
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec || !fs::is_directory(base, ec))
    return Status::Error("Cannot make the backup folder " + shown_base + ": " + ec.message());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // Read before the wall clock, so the 1100 ms limit below spans a full second from the name's
    // time. It also ends the wait if the wall clock stands still.
    const int64_t started = clock.NowMs();
    SYSTEMTIME t = clock.LocalTime();
    std::string n = BackupFolderName(source_drive, t);
    fs::path p = base / n;
    if (::mkdir(p.c_str(), 0755) == 0) {
      *folder = p;
      *name = n;
      return Status::Ok();
    }
    // Waiting helps with a taken name alone; other errors end the run at once with the system's
    // reason.
    if (errno != EEXIST)
      return Status::Error("Cannot make the backup folder " + shown_base + "\\" + n + ": " + std::strerror(errno));
    // Taken: wait until the wall clock shows another second.
    while (clock.LocalTime().wSecond == t.wSecond && clock.NowMs() - started < 1100) clock.SleepMs(20);
  }
  return Status::Error("Cannot make the backup folder in " + shown_base + ": every name is taken");
}

void DeleteFolderTree(const fs::path& path) {
  // An empty path returns before anything is touched.
  if (path.empty()) return;
  std::error_code ec;
  fs::remove_all(path, ec);  // removes links themselves, never what they point at
}

}  // namespace dvr::backup
