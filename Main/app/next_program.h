#pragma once
// Starting the program that follows the recorder's end. When the end came
// from the recorder's Setup login, the one-time hand-over file for Setup is
// written just before Setup starts and removed again if it does not start.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/end_rules.h"
#include "base/status.h"

namespace dvr::recorder {

// Starts exe with args; the real one spawns the sibling program.
using ProgramStarter = std::function<Status(const std::filesystem::path& exe, const std::vector<std::string>& args)>;

// Starts after.program (nothing for none) as `exe` with the argument "0".
// `handOver`: write the hand-over file into `run_dir` first (Setup only),
// with `now_ms` as its monotonic time.
Status StartNextProgram(const AfterExit& after, const std::filesystem::path& exe, bool handOver,
                        const std::filesystem::path& run_dir, int64_t now_ms, const ProgramStarter& start);

}  // namespace dvr::recorder
