#pragma once
// The configuration program as a process: one instance at a time (a second
// start brings the first to the front and ends without a window), the
// recorder's hand-over file taken at the start, the session's end handled, and
// the recorder started after the window closed when the settings ask for it.
#include <filesystem>

#include "base/status.h"

namespace dvr::setup {

// Starts the recorder `exe` (../Main/Main beside our folder) by its argv, in
// its own folder; the failure is returned.
Status StartRecorder(const std::filesystem::path& exe);

// Runs the program; returns its exit code.
int RunSetup(int argc, char** argv);

}  // namespace dvr::setup
