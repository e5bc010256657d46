/*
 * Keeps one waiting backup hour in a small text file and judges whether it still stands.
 * WriteBackupWait replaces the file; FindBackupWait opens it, checks owner and mode, parses the
 * hour and ends with BackupWaitStale, so its result covers the age but not the settings.
 * BackupWaitVoided is the separate check against the settings and needs the hour found. Nothing
 * stays in memory between calls, and the text functions just word the outcome.
 */
#include "app/backup_wait.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/schedules.h"
#include "base/atomic_file.h"
#include "base/private_file.h"
#include "base/unique_fd.h"

namespace dvr::recorder {
namespace {

// Longer than any file of ours: "YYYY-MM-DD HH W\n" is 16 bytes.
constexpr size_t kWaitFileMax = 40;

std::filesystem::path WaitPath(const std::filesystem::path& dir) { return dir / kBackupWaitFile; }

std::optional<SYSTEMTIME> ParseWait(const char* text) {
  unsigned year = 0, month = 0, day = 0, hour = 0, weekday = 0;
  int used = 0;
  // %n is not counted among the five, so `used` still at 0 means the scan stopped before it. The
  // line end in the format also matches no whitespace at all, hence the look at text[used - 1]:
  // "2024-05-01 13 3" without its line end is refused.
  if (std::sscanf(text, "%4u-%2u-%2u %2u %1u\n%n", &year, &month, &day, &hour, &weekday, &used) != 5 || used == 0 ||
      text[used] != '\0' || text[used - 1] != '\n' || weekday > 6)
    return std::nullopt;
  SYSTEMTIME due{};
  due.wYear = static_cast<uint16_t>(year);
  due.wMonth = static_cast<uint16_t>(month);
  due.wDay = static_cast<uint16_t>(day);
  due.wHour = static_cast<uint16_t>(hour);
  due.wDayOfWeek = static_cast<uint16_t>(weekday);
  if (!IsValidSystemTime(due)) return std::nullopt;
  return due;
}

// The wait's hour, minutes and seconds at zero.
int64_t HourStartMs(SYSTEMTIME t) {
  t.wMinute = t.wSecond = t.wMilliseconds = 0;
  return UnixMsFromSystemTime(t);
}

// "HH:00", with its date before it when that is not `now`'s.
std::string HourText(const SYSTEMTIME& due, const SYSTEMTIME& now) {
  char text[24];
  if (SameDay(due, now))
    std::snprintf(text, sizeof text, "%02u:00", due.wHour % 100u);
  else
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:00", due.wYear % 10000u, due.wMonth % 100u, due.wDay % 100u,
                  due.wHour % 100u);
  return text;
}

}  // namespace

Status WriteBackupWait(const std::filesystem::path& dir, const SYSTEMTIME& due) {
  if (dir.empty()) return Status::Error("No private folder in the machine root for the waiting backup");
  char text[40];
  // The remainders hold every field to its width, so the line is 16 bytes and n its full length:
  // Wednesday 1 May 2024 at 13 gives "2024-05-01 13 3" and the line end.
  const int n = std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u %u\n", due.wYear % 10000u, due.wMonth % 100u,
                              due.wDay % 100u, due.wHour % 100u, due.wDayOfWeek % 10u);
  return WriteFileAtomic(WaitPath(dir), text, static_cast<size_t>(n));
}

// `found` stays false just for an empty `dir` or a missing file. Every other failure sets `voided`
// as well, and a stale wait keeps its `due` so that its hour can still be named.
KeptBackupWait FindBackupWait(const std::filesystem::path& dir, const SYSTEMTIME& now) {
  KeptBackupWait kept;
  if (dir.empty()) return kept;
  const std::filesystem::path path = WaitPath(dir);
  // Never through a link, and a FIFO does not hold the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return kept;
    kept.found = true;
    kept.voided = errno == ELOOP ? path.string() + " is not a regular file"
                                 : "Cannot read " + path.string() + ": " + std::strerror(errno);
    return kept;
  }
  kept.found = true;
  struct stat st {};
  // Checked on the open descriptor, so the file judged is the file read even if the name is
  // replaced meanwhile.
  switch (CheckPrivateFile(fd.get(), &st)) {
    case PrivateFileCheck::kOurs: break;
    case PrivateFileCheck::kNotRegular: kept.voided = path.string() + " is not a regular file"; return kept;
    case PrivateFileCheck::kWrongOwner:
      kept.voided = path.string() + " is not the recorder's own: it belongs to user " + UserName(st.st_uid);
      return kept;
    case PrivateFileCheck::kWrongMode: {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
      kept.voided = path.string() + " is not the recorder's own: its mode is " + mode + ", not 0600";
      return kept;
    }
  }
  char buf[kWaitFileMax + 1] = {};
  // A file over 40 bytes is not read and counts as a failed read; an empty one gives 0. Both end
  // as "holds no hour". The spare zero byte in buf ends the text for sscanf.
  const ssize_t n = st.st_size <= off_t(kWaitFileMax) ? ::read(fd.get(), buf, kWaitFileMax) : -1;
  kept.due = n > 0 ? ParseWait(buf) : std::nullopt;
  if (!kept.due) {
    kept.voided = path.string() + " holds no hour";
    return kept;
  }
  kept.voided = BackupWaitStale(*kept.due, now);
  return kept;
}

Status RemoveBackupWait(const std::filesystem::path& dir) {
  if (dir.empty()) return Status::Ok();
  const std::filesystem::path path = WaitPath(dir);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return Status::Ok();
  // A folder at the name would stand in the way of every wait to come. The
  // private folder is the suite's own: what is in it goes too.
  std::error_code ec;
  // ec is set when the folder's removal fails, and then names the cause below in place of errno.
  if (errno == EISDIR && std::filesystem::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec)
    return Status::Ok();
  return Status::Error("Cannot remove " + path.string() + ": " + (ec ? ec.message() : std::strerror(errno)));
}

std::string BackupWaitStale(const SYSTEMTIME& due, const SYSTEMTIME& now) {
  const int64_t dueMs = HourStartMs(due);
  // The day of the week is worked out anew from the date: 2024-05-01 was a Wednesday, so a file
  // saying 2 is refused.
  if (SystemTimeFromUnixMs(dueMs).wDayOfWeek != due.wDayOfWeek) return "its day of the week is not its date's";
  const int64_t nowMs = UnixMsFromSystemTime(now);
  if (dueMs > nowMs) return "its hour is still to come";
  // Counted from the start of the hour: a wait for 13:00 stands at 12:59 the next day and is stale
  // at 13:00.
  if (nowMs - dueMs >= kBackupWaitMaxAgeMs) return "it came due more than a day ago";
  return {};
}

std::string BackupWaitVoided(const BackupInfo& backup, const SYSTEMTIME& due) {
  // Hours count from Sunday 0:00, so Wednesday 13:00 is 3 * 24 + 13 = 85. `due` must hold a valid
  // weekday and hour.
  if (!backup.schedule[due.wDayOfWeek * 24u + due.wHour]) return "its hour is no longer in the backup schedule";
  if (!AnyBackupDrive(backup)) return "no backup drive is chosen";
  return {};
}

std::string BackupWaitDroppedText(const std::optional<SYSTEMTIME>& due, const SYSTEMTIME& now, const std::string& why) {
  const std::string tail = " that waited until Search had closed is dropped: " + why + ".";
  if (!due) return "A scheduled backup" + tail;
  return "The scheduled backup of " + HourText(*due, now) + tail;
}

std::string BackupWaitTakenUpText(const SYSTEMTIME& due, const SYSTEMTIME& now) {
  return "The scheduled backup of " + HourText(due, now) +
         " that an earlier recorder left waiting is taken up: it is done once Search has closed.";
}

std::string BackupWaitDoneText(const SYSTEMTIME& due, const SYSTEMTIME& now) {
  return "The scheduled backup of " + HourText(due, now) + " that waited until Search had closed is done now.";
}

}  // namespace dvr::recorder
