#pragma once
// An flock on a lock file of its own, held for the life of the object. The
// lock file is made (mode 0600) when missing and never removed: removing it
// would let two holders lock two different files of one name.
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>

#include "base/unique_fd.h"

namespace dvr {

class FileLock {
 public:
  enum class Mode { kExclusive, kShared };
  explicit FileLock(const std::filesystem::path& lock_path, Mode mode = Mode::kExclusive)
      : fd_(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (!fd_) {
      err_ = errno;
      return;
    }
    while (::flock(fd_.get(), mode == Mode::kShared ? LOCK_SH : LOCK_EX) != 0) {
      if (errno != EINTR) {
        err_ = errno;
        return;
      }
    }
    locked_ = true;
  }
  ~FileLock() {
    if (locked_) ::flock(fd_.get(), LOCK_UN);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool locked() const { return locked_; }
  int error() const { return err_; }

 private:
  UniqueFd fd_;
  bool locked_ = false;
  int err_ = 0;
};

}  // namespace dvr
