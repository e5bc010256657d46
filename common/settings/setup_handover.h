#pragma once
// The recorder's hand-over to the configuration program: after an
// administrator logged in to Setup at the recorder, the recorder leaves a
// one-time file in the machine root's private folder just before it starts
// Setup, and Setup opens without asking again only when it finds that file fresh.
// The file holds the monotonic time (ms) it was written at.
#include <cstdint>
#include <filesystem>

#include "base/status.h"

namespace dvr {

inline constexpr const char* kSetupHandOverFile = "setup.handover";
// Older files do not count.
inline constexpr int64_t kSetupHandOverMaxAgeMs = 30'000;

// Writes <dir>/setup.handover (mode 0600, a new file: one left over is
// removed first) holding `now_ms`.
Status WriteSetupHandOver(const std::filesystem::path& dir, int64_t now_ms);
// Removes it (a start that failed).
void RemoveSetupHandOver(const std::filesystem::path& dir);

enum class HandOverCheck {
  Valid,
  Missing,
  NotRegular,   // a symlink, a folder or another kind of file
  WrongOwner,
  WrongMode,    // anything but 0600
  Stale,        // older than kSetupHandOverMaxAgeMs, or from the future
  Unreadable,   // no time in it
};
const char* HandOverCheckText(HandOverCheck check);

// Takes the file: whatever lies at its name is removed, so it counts at most
// once; Valid only for a regular file of our user, mode 0600, written at most
// kSetupHandOverMaxAgeMs before `now_ms` (both monotonic).
HandOverCheck TakeSetupHandOver(const std::filesystem::path& dir, int64_t now_ms);

}  // namespace dvr
