#pragma once
// The hard-disk road of an image backup: copies the listed files into one
// fresh folder per source drive under the target's "Back" folder, the box
// files at the folder's top and each box's audio files in a folder named by
// its number. Every open, read, write, sync and close is checked: the first
// failure ends the run and says what failed; files already copied stay.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "backup_files.h"
#include "backup_progress.h"
#include "base/clock.h"
#include "base/status.h"
#include "store/store_paths.h"

namespace dvr::backup {

// How a worker's run ended.
struct RunResult {
  enum Kind { kDone, kCancelled, kFailed } kind = kDone;
  std::string failure;  // kFailed: what failed, for the user
  static RunResult Done() { return {}; }
  static RunResult Cancelled() { return {kCancelled, {}}; }
  static RunResult Failed(std::string why) { return {kFailed, std::move(why)}; }
};

// Pieces the files are copied in, through one buffer: large enough that the
// copy keeps pace with a plain sequential copy of the same files.
inline constexpr size_t kCopyPiece = 1 << 20;

class CopyJob {
 public:
  // `base` is the target's "Back" folder as a local path, `shown_base` its
  // name for messages ("E:\Back"). `running` is cleared to stop the copy.
  CopyJob(const StorePathMap& paths, Clock& clock, const std::atomic<bool>& running, IBackupStatus& status,
          std::filesystem::path base, std::string shown_base);

  // `estimate` is the listed total the progress is measured against.
  RunResult Run(const std::vector<BackupFile>& files, uint64_t estimate);

  // The folders this run made, in order (for Cancel, which removes them).
  const std::vector<std::filesystem::path>& folders() const { return folders_; }

 private:
  Status CopyOne(const BackupFile& file, const std::filesystem::path& folder, const std::string& shown_folder,
                 char* buffer);
  void Report(uint64_t copied);

  const StorePathMap& paths_;
  Clock& clock_;
  const std::atomic<bool>& running_;
  IBackupStatus& status_;
  std::filesystem::path base_;
  std::string shownBase_;
  std::vector<std::filesystem::path> folders_;
  uint64_t estimate_ = 0;
  uint64_t copied_ = 0;
  int shownPermille_ = -1;
};

}  // namespace dvr::backup
