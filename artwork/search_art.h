#pragma once
#include <filesystem>

namespace art {

// The search program's skin, button pictures, indicators, icon and cursors.
void MakeSearchArtwork(const std::filesystem::path& folder);

}  // namespace art
