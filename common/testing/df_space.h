#pragma once
// The space `df` gives for a folder, for tests that set the figures our
// programs show against it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace dvr::testing {

struct DfSpace {
  uint64_t available = 0;  // bytes available to us
  uint64_t size = 0;       // bytes of the file system
};
// `df -B1 --output=avail,size <folder>`; nullopt when df cannot tell.
std::optional<DfSpace> DfOf(const std::filesystem::path& folder);

// Whether `figure()` equals df's available bytes of `folder` divided by `unit`
// (rounded down) plus `offset`. Other programs writing to the same file system
// move the space between two readings, so the figure is taken again (within
// a deadline) until df gave the same figure just before and just after it.
bool MatchesDfAvailable(const std::filesystem::path& folder, const std::function<std::optional<int64_t>()>& figure,
                        uint64_t unit = 1, int64_t offset = 0);

}  // namespace dvr::testing
