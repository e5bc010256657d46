#pragma once
// OldBackupList.lst in the root of the Windows drive: the 16-byte SYSTEMTIME
// of the newest last record that an automatic backup copied. The next
// automatic backup takes only the boxes whose last record is later.
#include <span>

#include "base/status.h"
#include "base/systemtime.h"
#include "store/store_paths.h"

namespace dvr::backup {

inline constexpr const char* kOldBackupListName = "OldBackupList.lst";

// The newest of `times` by year, month, day, hour, minute, second and
// millisecond (the day of the week is ignored); all zero for none.
SYSTEMTIME NewestTime(std::span<const SYSTEMTIME> times);

// Writes `newest` over the file's first 16 bytes (the file is made when
// missing, never cut) and syncs it.
Status WriteOldBackupList(const StorePathMap& paths, const SYSTEMTIME& newest);

}  // namespace dvr::backup
