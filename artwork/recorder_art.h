#pragma once
#include <filesystem>

namespace art {

// Every skin file, resource bitmap and English text file of the recorder.
void MakeRecorderArtwork(const std::filesystem::path& folder);

}  // namespace art
