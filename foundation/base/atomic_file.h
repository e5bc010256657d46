#pragma once
// Whole-file writes that never leave a half-written file behind: the bytes go
// to a temporary file in the same folder, are fsync'ed, and then replace (or,
// for a create, appear as) the target in one step; the folder is synced after.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>

#include "base/status.h"

namespace dvr {

enum class AtomicMode {
  kReplace,     // rename over an existing file
  kCreateOnly,  // fail when the target already exists
};

// The file ends up with mode `perms` (0600 unless the caller keeps another).
Status WriteFileAtomic(const std::filesystem::path& path, const void* data, size_t size,
                       AtomicMode mode = AtomicMode::kReplace, mode_t perms = 0600);

}  // namespace dvr
