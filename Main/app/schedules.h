#pragma once
// The main timer's schedule checks.
#include <optional>

#include "base/systemtime.h"
#include "settings/settings_records.h"

namespace dvr::recorder {

// A restart day's hour and minute, within seconds 0-2 (a 200 ms tick cannot miss it).
bool RestartDue(const CommonInfo& common, const SYSTEMTIME& now);
// A backup drive is chosen (a drive row's first byte is set).
bool AnyBackupDrive(const BackupInfo& backup);
// The backup hour's cell is set, at minute 0, second 0, below 400 ms, and a
// backup drive is chosen.
bool BackupDue(const BackupInfo& backup, const SYSTEMTIME& now);

// The hour in which a scheduled backup was refused (its hand-over could not
// be made): a further tick of that hour does not ask again.
class RefusedHour {
 public:
  void Note(const SYSTEMTIME& now) { hour_ = now; }
  bool Covers(const SYSTEMTIME& now) const {
    return hour_ && hour_->wYear == now.wYear && hour_->wMonth == now.wMonth && hour_->wDay == now.wDay &&
           hour_->wHour == now.wHour;
  }

 private:
  std::optional<SYSTEMTIME> hour_;
};

}  // namespace dvr::recorder
