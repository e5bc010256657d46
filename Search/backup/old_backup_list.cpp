/*
 * Finds the latest of a set of record times and stores it as raw bytes in a small file on the
 * Windows drive.
 */
#include "old_backup_list.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/file_io.h"

namespace dvr::backup {

SYSTEMTIME NewestTime(std::span<const SYSTEMTIME> times) {
  SYSTEMTIME newest{};
  for (const SYSTEMTIME& t : times)
    if (CompareSystemTime(t, newest) > 0) newest = t;
  return newest;
}

Status WriteOldBackupList(const StorePathMap& paths, const SYSTEMTIME& newest) {
  const std::string name = std::string(1, paths.WindowsDrive()) + ":\\" + kOldBackupListName;
  UniqueFd fd;
  if (Status s = OpenRegularFile(paths.Map(name), O_RDWR | O_CREAT, &fd, name); !s) return s;
  if (Status s = WriteAt(fd.get(), &newest, sizeof newest, 0, name); !s) return s;
  // The descriptor is released before closing so UniqueFd cannot close it twice; a failed fsync
  // leaves it to UniqueFd.
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) return Status::Error("Cannot write " + name);
  return Status::Ok();
}

}  // namespace dvr::backup
