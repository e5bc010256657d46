#pragma once
// The disc tree of a CD backup: "back", in it one folder per source drive
// named like a hard-disk backup folder, in each its boxes' audio folders
// and then their box files, in list order. Nothing is copied or made on
// disk: the items name the box files in place.
#include <atomic>
#include <optional>
#include <vector>

#include "backup_files.h"
#include "base/clock.h"
#include "cdburn/iso_item.h"
#include "store/store_paths.h"

namespace dvr::backup {

// Null when `running` was cleared while listing: a cancelled listing burns
// nothing. Two folders of one drive in one second (the drive met again
// after another) wait for the next second, as on a hard disk.
std::optional<IsoItem> ListCdTree(const StorePathMap& paths, const std::vector<BackupFile>& files, Clock& clock,
                                  const std::atomic<bool>& running);

}  // namespace dvr::backup
