#pragma once
// A scheduled backup that came due while Search ran waits until Search has
// closed. The wait is kept in the machine root's private folder as well, so
// that it outlives the recorder that noted it: a hand-over (to Setup, or Back
// Up) and the recorder's start again do not lose it, nor does a recorder that
// was killed or lost its power. Every other end of the recorder drops it.
//
// A start takes up only a wait that may still be the one such a recorder
// left: a file of the recorder's own making (ours, mode 0600), naming an
// hour of the last day whose day of the week is its date's. Anything else
// is dropped, and so is a wait the settings no longer ask for. What is taken
// up, done or dropped is said in the event log, and what is dropped is gone.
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
// A kept wait older than this (from the start of its hour) is no longer done.
inline constexpr int64_t kBackupWaitMaxAgeMs = 24 * 3600 * 1000;

// The event-log line of a scheduled backup that came due while Search ran.
inline constexpr const char* kBackupWaitsText = "The scheduled backup waits until Search has closed.";

// Keeps the wait (replacing one kept before).
Status WriteBackupWait(const std::filesystem::path& dir, const SYSTEMTIME& due);

// What a start finds at the wait's name.
struct KeptBackupWait {
  bool found = false;              // something lies there
  std::optional<SYSTEMTIME> due;   // the hour it names, when it names one
  std::string voided;              // why it does not stand; empty: it stands
};
// Reads the kept wait and checks it against `now` (the local time).
KeptBackupWait FindBackupWait(const std::filesystem::path& dir, const SYSTEMTIME& now);
// Whatever lies at the wait's name goes.
Status RemoveBackupWait(const std::filesystem::path& dir);

// Why a wait for the hour `due` cannot be the one a recorder left by `now`
// (empty: it can): its day of the week is not its date's, its hour is still
// to come, or it came due more than kBackupWaitMaxAgeMs ago.
std::string BackupWaitStale(const SYSTEMTIME& due, const SYSTEMTIME& now);
// Why a kept wait no longer stands with these settings (empty: it stands):
// its hour has left the schedule, or no backup drive is chosen.
std::string BackupWaitVoided(const BackupInfo& backup, const SYSTEMTIME& due);

// The event-log lines of a kept wait: dropped for `why` (with its hour when it
// names one), taken up at a start, and done (the recorder hands over to
// Search for it). The hour's date is said when it is not `now`'s.
std::string BackupWaitDroppedText(const std::optional<SYSTEMTIME>& due, const SYSTEMTIME& now, const std::string& why);
std::string BackupWaitTakenUpText(const SYSTEMTIME& due, const SYSTEMTIME& now);
std::string BackupWaitDoneText(const SYSTEMTIME& due, const SYSTEMTIME& now);

}  // namespace dvr::recorder
