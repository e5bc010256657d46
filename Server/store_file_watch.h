#pragma once
// A store file a viewer's playback reads at every step. Its path is mapped
// once (the mapping looks each folder up without regard to case, a few stat
// calls a folder), and each step only asks, with one stat, whether it is
// still the same file and whether the recorder wrote to it since: what was
// read from it is kept until it changes, and a file that was replaced is
// opened again.
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/unique_fd.h"
#include "store/store_paths.h"

namespace dvr::server {

class CStoreFileWatch {
 public:
  enum class Seen {
    kMissing,  // not there, or not a regular file
    kNew,      // the first look at this name, or another file under it now
    kWritten,  // the same file, its size or change time moved since the last look
    kSame,     // the same file, unchanged
  };

  // Looks at the file `name` maps to.
  Seen Look(const StorePathMap& paths, const std::string& name);
  // The mapped path and the size seen by the last look that found the file.
  const std::filesystem::path& path() const { return path_; }
  int64_t size() const { return size_; }

 private:
  std::string name_;  // empty: nothing mapped (never looked, or last seen missing)
  std::filesystem::path path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  int64_t size_ = -1;
  timespec modified_{}, changed_{};
};

// A store file read at every step and kept open from step to step while it
// is the same file: opened again when another file took its name.
class CWatchedFile {
 public:
  // The descriptor of the file `name` maps to as it is now; -1 when it is
  // missing or cannot be opened.
  int Open(const StorePathMap& paths, const std::string& name);
  // Its size at that look.
  int64_t size() const { return watch_.size(); }

 private:
  CStoreFileWatch watch_;
  UniqueFd fd_;
};

}  // namespace dvr::server
