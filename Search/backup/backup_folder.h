#pragma once
// The folder one backup run writes per source drive:
// "<target>\Back\<letter>_YYYYMMDD_HHMMSS". It is made exclusively: a name
// already taken (a backup started in the same second) waits for the next
// second, so a cancelled run never removes another run's folder.
#include <filesystem>
#include <string>

#include "base/clock.h"
#include "base/status.h"

namespace dvr::backup {

// "D_20240102_030405" (17 characters for a four-digit year).
std::string BackupFolderName(char source_drive, const SYSTEMTIME& t);
// "20240102 030405": the volume name of a disc burnt at `t`.
std::string VolumeName(const SYSTEMTIME& t);

// Makes `base` (and its parents) and then a fresh folder for `source_drive`
// inside it. `shown_base` names `base` in messages ("E:\Back").
Status MakeBackupFolder(const std::filesystem::path& base, const std::string& shown_base, char source_drive,
                        Clock& clock, std::filesystem::path* folder, std::string* name);

// Removes `path` and everything in it. Symbolic links are removed, never
// followed. Failures are ignored.
void DeleteFolderTree(const std::filesystem::path& path);

}  // namespace dvr::backup
