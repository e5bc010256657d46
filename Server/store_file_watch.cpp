/*
 * Decides by device, inode, size and times whether a name still leads to the file last seen.
 * CWatchedFile::Open() runs Look() first and keeps its descriptor unless the file is missing, new
 * or not open yet.
 */
#include "store_file_watch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/file_io.h"

namespace dvr::server {

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

CStoreFileWatch::Seen CStoreFileWatch::Look(const StorePathMap& paths, const std::string& name) {
  const bool mapped = !name_.empty() && name_ == name;
  if (!mapped) path_ = paths.Map(name);
  struct stat st {};
  if (path_.empty() || ::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // Mapped again next time: the file may come back under another case.
    name_.clear();
    size_ = -1;
    return Seen::kMissing;
  }
  const bool same = mapped && st.st_dev == dev_ && st.st_ino == ino_;
  // The change time also catches a rewrite that keeps the size and sets the modification time
  // back.
  const bool unchanged = same && st.st_size == size_ && SameTime(st.st_mtim, modified_) && SameTime(st.st_ctim, changed_);
  name_ = name;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  size_ = st.st_size;
  modified_ = st.st_mtim;
  changed_ = st.st_ctim;
  return unchanged ? Seen::kSame : same ? Seen::kWritten : Seen::kNew;
}

int CWatchedFile::Open(const StorePathMap& paths, const std::string& name) {
  const CStoreFileWatch::Seen seen = watch_.Look(paths, name);
  if (seen == CStoreFileWatch::Seen::kMissing) {
    fd_.reset();
    return -1;
  }
  // After a failed open the next look may say kSame, so an empty fd_ must also lead here.
  if (seen == CStoreFileWatch::Seen::kNew || !fd_) {
    fd_.reset();
    if (!OpenRegularFile(watch_.path(), O_RDONLY, &fd_, name)) return -1;
  }
  return fd_.get();
}

}  // namespace dvr::server
