#pragma once
// A scheduled backup that came due while Search ran waits until Search has
// closed. The wait is kept in the machine root's private folder as well, so
// that it outlives the recorder that noted it: a hand-over (to Setup, or Back
// Up) and the recorder's start again do not lose it. Every other end of the
// recorder drops it, and a wait found at the start is dropped when the
// settings no longer ask for that backup; each drop is said in the event log.
//
// The file holds the hour the backup came due: "YYYY-MM-DD HH W\n" (W the day
// of the week, 0 Sunday), mode 0600.
#include <filesystem>
#include <optional>
#include <string>

#include "base/status.h"
#include "base/systemtime.h"
#include "settings/settings_records.h"

namespace dvr::recorder {

inline constexpr const char* kBackupWaitFile = "backup.wait";

// The event-log line of a scheduled backup that came due while Search ran.
inline constexpr const char* kBackupWaitsText = "The scheduled backup waits until Search has closed.";

// Keeps the wait (replacing one kept before).
Status WriteBackupWait(const std::filesystem::path& dir, const SYSTEMTIME& due);
// The kept wait's hour; nullopt when none is kept, or (with `why` set) when
// the file cannot be read or holds no hour.
std::optional<SYSTEMTIME> ReadBackupWait(const std::filesystem::path& dir, std::string* why);
void RemoveBackupWait(const std::filesystem::path& dir);

// Why a kept wait no longer stands with these settings (empty: it stands):
// its hour has left the schedule, or no backup drive is chosen.
std::string BackupWaitVoided(const BackupInfo& backup, const SYSTEMTIME& due);

// The event-log line of a wait dropped for `why`.
std::string BackupWaitDroppedText(const SYSTEMTIME& due, const std::string& why);

}  // namespace dvr::recorder
