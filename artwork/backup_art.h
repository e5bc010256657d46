#pragma once
#include <filesystem>

namespace art {

// The backup dialogs' skins and the picture their round buttons share.
void MakeBackupArtwork(const std::filesystem::path& folder);

}  // namespace art
