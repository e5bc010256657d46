#pragma once
#include <filesystem>

namespace art {

// Every skin file, resource bitmap and picture of the configuration program.
void MakeSetupArtwork(const std::filesystem::path& folder);

}  // namespace art
