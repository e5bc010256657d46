#pragma once
// Starting the program that follows the recorder's end. The recorder took
// that program's instance lock before it ended (so that no copy of it ran
// then, nor could start since); the lock is handed to the program as an
// inherited descriptor, and only the program that holds it may take the
// one-time hand-over file for Setup. When the end came from the recorder's
// Setup login, that file is written just before Setup starts and removed
// again if it does not start.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/end_rules.h"
#include "base/status.h"

namespace dvr::recorder {

// The instance name under which the program that end type 4 or 5 starts
// keeps its single instance ("SETUP", "SEARCH"); empty for other end types.
std::string_view InstanceNameOfEnd(uint8_t end_type);

// Starts exe with args, handing `lock_fd` (-1: none) over as the child's
// kHandedInstanceFd; the real one spawns the sibling program.
using ProgramStarter =
    std::function<Status(const std::filesystem::path& exe, const std::vector<std::string>& args, int lock_fd)>;

// Starts after.program (nothing for none) as `exe` with the argument "0",
// and with the instance lock `lock_fd` taken for it when there is one.
// `handOver`: write the hand-over file into `run_dir` first (Setup only),
// with `now_ms` as its monotonic time.
Status StartNextProgram(const AfterExit& after, const std::filesystem::path& exe, bool handOver,
                        const std::filesystem::path& run_dir, int64_t now_ms, int lock_fd,
                        const ProgramStarter& start);

}  // namespace dvr::recorder
