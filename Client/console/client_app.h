#pragma once
// The remote viewer process: one instance at a time (a second start brings
// the first window to the front and ends), the skin resource of the system's
// language from Client's own folder, then the main window until EXIT.
//
// Test setting: with DVR_CLIENT_SNAPSHOT naming a PNG file, the process writes
// its window there whenever it receives SIGUSR1.
#include <filesystem>

#include "base/status.h"
#include "viewer/skin_resource.h"

namespace dvr::client {

// The skin resource of a language, read by its full path in `folder`.
Status LoadSkinResource(const std::filesystem::path& folder, int languageIndex, CSkinResource* skin);

int RunClient(int argc, char** argv);

}  // namespace dvr::client
