#pragma once
#include <filesystem>

namespace art {

// The remote viewer's skin resources (one per language code), its own
// bitmaps, the loss picture and the logo.
void MakeClientArtwork(const std::filesystem::path& folder);

}  // namespace art
