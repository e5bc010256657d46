#pragma once
// A new folder in the temporary folder (TMPDIR, which the test launcher gives
// each test of its own), named <prefix>_XXXXXX; empty when it cannot be made.
#include <filesystem>
#include <string_view>

namespace dvr::testing {

std::filesystem::path NewTempFolder(std::string_view prefix);

}  // namespace dvr::testing
