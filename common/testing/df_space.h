#pragma once
// The space `df` gives for a folder, for tests that set the figures our
// programs show against it.
#include <chrono>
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
// move the space between two readings (and back), so the figure is taken
// again, within a deadline, until it equals what df gave just before and just
// after it; at the deadline a figure between the last two readings passes.
using DfReader = std::function<std::optional<DfSpace>(const std::filesystem::path&)>;
bool MatchesDfAvailable(const std::filesystem::path& folder, const std::function<std::optional<int64_t>()>& figure,
                        uint64_t unit = 1, int64_t offset = 0, const DfReader& df = DfOf,
                        std::chrono::milliseconds deadline = std::chrono::seconds(30));

}  // namespace dvr::testing
