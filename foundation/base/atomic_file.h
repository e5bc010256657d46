#pragma once
// Whole-file writes that never leave a half-written file behind: the bytes go
// to a temporary file in the same folder, are fsync'ed, and then replace (or,
// for a create, appear as) the target in one step; the folder is synced after.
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

// The file ends up with mode `perms` (0600 unless the caller keeps another).
// The temporary file is "<name>.tmpXXXXXX" beside the target (six letters or
// digits); a write that fails removes it, a crash leaves it.
Status WriteFileAtomic(const std::filesystem::path& path, const void* data, size_t size,
                       AtomicMode mode = AtomicMode::kReplace, mode_t perms = 0600);

// Whether `name` is the name of a temporary file of WriteFileAtomic for a
// target named `target_name`.
bool IsAtomicTemporaryName(std::string_view target_name, std::string_view name);
// Removes the temporary files of `path` that crashed writes left beside it
// (regular files of that naming only). For a caller that holds the file's
// own write lock, so that no write of it is under way; returns how many went.
int RemoveLeftTemporaries(const std::filesystem::path& path);

}  // namespace dvr
