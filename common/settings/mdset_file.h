#pragma once
// VelmarDvrMDSet.dat: the motion settings record, raw, in the root of the
// Windows drive. Read at load, created with the default alarm sounds only when
// it does not exist, replaced atomically at save. A file that exists but cannot
// be read is reported and left as it is.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/status.h"
#include "settings/settings_records.h"

namespace dvr {

inline constexpr const char* kMDSetFileName = "VelmarDvrMDSet.dat";

enum class MDSetLoadKind { kRead, kCreated, kFailed };

struct MDSetLoadResult {
  MDSetLoadKind kind = MDSetLoadKind::kFailed;
  size_t bytesRead = 0;  // a shorter file fills only the bytes it holds
  Status status;         // the reason when kind is kFailed or the creation failed
};

// "<folder>\DefMDType<n>.wav" (with '/' when the folder is a Linux path).
std::string DefaultSoundPath(std::string_view working_folder, int zone_class);

// Reads the file into `mdset`. When the file is absent, puts the default sound
// paths of `working_folder` into bytes 0-519 and creates the file from `mdset`.
// When it exists but cannot be read, `mdset` is left as it was.
MDSetLoadResult LoadMDSetFile(const std::filesystem::path& path, MDSetInfo& mdset,
                              std::string_view working_folder);

Status SaveMDSetFile(const std::filesystem::path& path, const MDSetInfo& mdset);

}  // namespace dvr
