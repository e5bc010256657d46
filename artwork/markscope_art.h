#pragma once
#include <filesystem>

namespace art {

// The watermark viewer's window and progress skins, its button strips and its icon.
void MakeMarkscopeArtwork(const std::filesystem::path& folder);

}  // namespace art
