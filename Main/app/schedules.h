#pragma once
// The main timer's schedule checks.
#include "base/systemtime.h"
#include "settings/settings_records.h"

namespace dvr::recorder {

// A restart day's hour and minute, within seconds 0-2 (a 200 ms tick cannot miss it).
bool RestartDue(const CommonInfo& common, const SYSTEMTIME& now);
// The backup hour's cell is set, at minute 0, second 0, below 400 ms, and a
// backup drive is chosen.
bool BackupDue(const BackupInfo& backup, const SYSTEMTIME& now);

}  // namespace dvr::recorder
