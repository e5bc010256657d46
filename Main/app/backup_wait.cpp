#include "app/backup_wait.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/schedules.h"
#include "base/atomic_file.h"
#include "base/unique_fd.h"

namespace dvr::recorder {
namespace {

std::filesystem::path WaitPath(const std::filesystem::path& dir) { return dir / kBackupWaitFile; }

}  // namespace

Status WriteBackupWait(const std::filesystem::path& dir, const SYSTEMTIME& due) {
  if (dir.empty()) return Status::Error("No private folder in the machine root for the waiting backup");
  char text[40];
  const int n = std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u %u\n", due.wYear % 10000u, due.wMonth % 100u,
                              due.wDay % 100u, due.wHour % 100u, due.wDayOfWeek % 10u);
  return WriteFileAtomic(WaitPath(dir), text, static_cast<size_t>(n));
}

std::optional<SYSTEMTIME> ReadBackupWait(const std::filesystem::path& dir, std::string* why) {
  if (dir.empty()) return std::nullopt;
  const std::filesystem::path path = WaitPath(dir);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno != ENOENT && why) *why = "Cannot read " + path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  char buf[40] = {};
  const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  unsigned year = 0, month = 0, day = 0, hour = 0, weekday = 0;
  char end = 0;
  if (n <= 0 || std::sscanf(buf, "%4u-%2u-%2u %2u %1u%c", &year, &month, &day, &hour, &weekday, &end) != 6 ||
      end != '\n' || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || weekday > 6) {
    if (why) *why = path.string() + " holds no hour";
    return std::nullopt;
  }
  SYSTEMTIME due{};
  due.wYear = static_cast<uint16_t>(year);
  due.wMonth = static_cast<uint16_t>(month);
  due.wDay = static_cast<uint16_t>(day);
  due.wHour = static_cast<uint16_t>(hour);
  due.wDayOfWeek = static_cast<uint16_t>(weekday);
  return due;
}

void RemoveBackupWait(const std::filesystem::path& dir) {
  if (!dir.empty()) ::unlink(WaitPath(dir).c_str());
}

std::string BackupWaitVoided(const BackupInfo& backup, const SYSTEMTIME& due) {
  if (!backup.schedule[due.wDayOfWeek * 24u + due.wHour]) return "its hour is no longer in the backup schedule";
  if (!AnyBackupDrive(backup)) return "no backup drive is chosen";
  return {};
}

std::string BackupWaitDroppedText(const SYSTEMTIME& due, const std::string& why) {
  char hour[8];
  std::snprintf(hour, sizeof hour, "%02u:00", due.wHour % 100u);
  return std::string("The scheduled backup of ") + hour + " that waited until Search had closed is dropped: " + why +
         ".";
}

}  // namespace dvr::recorder
