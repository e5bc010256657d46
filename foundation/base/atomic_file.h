#pragma once
// Whole-file writes that never leave a half-written file behind: the bytes go
// to a temporary file in the same folder, are fsync'ed, and then replace (or,
// for a create, appear as) the target in one step; the folder is synced after.
//
// Leftovers: a writer killed between its temporary file and the rename leaves
// the temporary behind. Every write of a file first removes the temporaries
// that earlier writes of that file left and whose writer has ended; the
// temporary of a write still under way (in this process or another) is never
// touched. For that the temporary's name says who writes it:
// "<name>.tmp<pid>-<start>-XXXXXX", the writer's pid, its start time (clock
// ticks after boot, as /proc gives it, so a recycled pid is not taken for the
// writer) and six letters or digits of mkostemp. Older writes named it
// "<name>.tmpXXXXXX".
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "base/status.h"

namespace dvr {

enum class AtomicMode {
  kReplace,     // rename over an existing file
  kCreateOnly,  // fail when the target already exists
};

// A new version of a file, written to a temporary file beside it and put in
// place by Commit; a version never committed is removed with the object.
// For a caller that puts several files in place together, after all of them
// were written (a full drive then changes none).
class StagedFile {
 public:
  explicit StagedFile(std::filesystem::path target) : target_(std::move(target)) {}
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Writes `data` to a new temporary file of mode `perms` and syncs it; the
  // temporaries that ended writers of the target left go first.
  Status Write(const void* data, size_t size, mode_t perms = 0600);
  // Puts the written version in place and syncs the folder.
  Status Commit(AtomicMode mode = AtomicMode::kReplace);

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
};

// Write + Commit of a StagedFile. The file ends up with mode `perms` (0600
// unless the caller keeps another); a write that fails removes its temporary.
Status WriteFileAtomic(const std::filesystem::path& path, const void* data, size_t size,
                       AtomicMode mode = AtomicMode::kReplace, mode_t perms = 0600);

// Whether `name` is the name of a temporary file of a write of a target named
// `target_name` (either naming).
bool IsAtomicTemporaryName(std::string_view target_name, std::string_view name);
// Removes the temporary files of `path` whose writer has ended (regular files
// of that naming only); what a live process writes, and what an older write
// left without saying who wrote it, stays. Returns how many went.
int RemoveStaleTemporaries(const std::filesystem::path& path);
// Removes every temporary file of `path`, either naming. For a caller that
// holds the file's own write lock, so that no write of it is under way;
// returns how many went.
int RemoveLeftTemporaries(const std::filesystem::path& path);

}  // namespace dvr
