/*
 * Copies the listed files into new backup folders, one folder for each stretch of files from the
 * same drive. Run walks the list and makes the folders, CopyOne copies a file piece by piece
 * through one shared buffer, and Report turns the running byte count into progress. Clearing the
 * running flag stops the work between pieces. Nothing is deleted here: a run that fails or is
 * cancelled leaves its folders in place, recorded in folders_.
 */
#include "copy_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "backup_folder.h"
#include "base/file_io.h"
#include "base/unique_fd.h"

namespace dvr::backup {

namespace fs = std::filesystem;

namespace {

std::string Why(const char* what, const std::string& name, int err) {
  return std::string(what) + " " + name + ": " + std::strerror(err);
}

std::string BoxFolderName(uint32_t box) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05u", box);
  return buf;
}

// The whole buffer, continued over short writes and interruptions.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for the caller's message.
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

CopyJob::CopyJob(const StorePathMap& paths, Clock& clock, const std::atomic<bool>& running, IBackupStatus& status,
                 fs::path base, std::string shown_base)
    : paths_(paths), clock_(clock), running_(running), status_(status), base_(std::move(base)),
      shownBase_(std::move(shown_base)) {}

RunResult CopyJob::Run(const std::vector<BackupFile>& files, uint64_t estimate) {
  estimate_ = estimate;
  copied_ = 0;
  // No real value equals -1, so the first report is shown even at 0.
  shownPermille_ = -1;
  // One buffer for the whole run, off the worker's stack.
  auto buffer = std::make_unique<char[]>(kCopyPiece);
  fs::path folder;
  std::string shownFolder;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!running_.load()) return RunResult::Cancelled();
    if (i == 0 || files[i].drive != files[i - 1].drive) {
      std::string name;
      if (Status s = MakeBackupFolder(base_, shownBase_, files[i].drive, clock_, &folder, &name); !s)
        return RunResult::Failed(s.message());
      // Recorded before anything is copied into it, so a run that breaks off still knows the
      // folder.
      folders_.push_back(folder);
      shownFolder = shownBase_ + "\\" + name;
    }
    if (Status s = CopyOne(files[i], folder, shownFolder, buffer.get()); !s) {
      // The flag is asked first, so a stop in mid-file counts as cancelled and not as a failure.
      if (!running_.load()) return RunResult::Cancelled();
      return RunResult::Failed(s.message());
    }
  }
  if (!running_.load()) return RunResult::Cancelled();
  // Syncing a file does not by itself secure its entry in the directory, so the recorded folders
  // are synced as well before the run reports success.
  for (const fs::path& f : folders_) {
    UniqueFd dir(::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || ::fsync(dir.get()) != 0) return RunResult::Failed(Why("Cannot sync", f.filename().string(), errno));
  }
  return RunResult::Done();
}

Status CopyJob::CopyOne(const BackupFile& file, const fs::path& folder, const std::string& shown_folder,
                        char* buffer) {
  fs::path dir = folder;
  std::string shown = shown_folder;
  if (file.audio) {
    std::string sub = BoxFolderName(file.box);
    dir /= sub;
    shown += "\\" + sub;
    // The box's second audio file finds the folder already there, which is fine.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return Status::Error(Why("Cannot make", shown, errno));
  }
  shown += "\\" + file.name;

  fs::path from = paths_.Map(file.path);
  UniqueFd in;
  if (Status s = OpenRegularFile(from, O_RDONLY, &in, file.path); !s)
    return from.empty() ? Status::Error(Why("Cannot open", file.path, ENOENT)) : s;
  fs::path to = dir / file.name;
  // O_NOFOLLOW refuses a symbolic link in the target's place, so the copy cannot land elsewhere.
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) return Status::Error(Why("Cannot create", shown, errno));

  for (;;) {
    // Asked before each piece, so a cancel waits for one piece at most and not for the whole file.
    if (!running_.load()) return Status::Error("cancelled");
    ssize_t n = ::read(in.get(), buffer, kCopyPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::Error(Why("Cannot read", file.path, errno));
    if (n == 0) break;
    if (!WriteAll(out.get(), buffer, static_cast<size_t>(n))) return Status::Error(Why("Cannot write", shown, errno));
    copied_ += static_cast<uint64_t>(n);
    Report(copied_);
  }
  // The copy must be on the disk before the run counts as done: MOVE may
  // empty the boxes next.
  if (::fsync(out.get()) != 0) return Status::Error(Why("Cannot write", shown, errno));
  // Closing can still report a write error, so it is done by hand and checked; release() gives up
  // ownership so the descriptor is not closed twice.
  if (::close(out.release()) != 0) return Status::Error(Why("Cannot write", shown, errno));
  return Status::Ok();
}

void CopyJob::Report(uint64_t copied) {
  // No estimate means no progress, and no division by zero.
  if (estimate_ == 0) return;
  // The estimate may fall short of the real sizes, so the value stops at 1000. With 1005000 of
  // 2000000 bytes copied it is 502, shown as 50%.
  int permille = static_cast<int>(std::min<uint64_t>(copied * 1000 / estimate_, 1000));
  // Many pieces change nothing visible; skipping them spares the dialog needless updates.
  if (permille == shownPermille_) return;
  shownPermille_ = permille;
  char text[64];
  std::snprintf(text, sizeof text, "It's backing up imagebox files %d%%", permille / 10);
  status_.SetStatusText(text);
  status_.SetStatusPos(permille / 10);
}

}  // namespace dvr::backup
