#pragma once
// The search program: one instance at a time, the settings and store files
// loaded with their checks, the main window run until OK, Cancel or the end
// of an automatic backup, and then the recorder started again when the
// hand-over asks for it.
#include <filesystem>

#include "base/status.h"

namespace dvr::search {

// Runs the search program; returns its exit code (1 when the start-up data
// could not be loaded, else 0).
int RunSearch(int argc, char** argv);

// Starts the recorder `program` (our sibling Main) by argv, in its own folder;
// a failure is logged and shown.
Status StartRecorder(const std::filesystem::path& program);

}  // namespace dvr::search
