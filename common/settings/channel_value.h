#pragma once
// The registry value "Channel" under "Software\Velmar\Application": 4 selects
// the four-camera screens; every other value, and a missing one, is written
// back as 16 when a program opens the key.
#include <cstdint>

#include "base/status.h"

namespace dvr {

inline constexpr const char* kAppKey = "Software\\Velmar\\Application";
inline constexpr const char* kChannelValue = "Channel";

// Applies the rule and returns the value in force (4 or 16). A failed write of
// the 16 is reported in `write_status` when given.
uint32_t ReadChannelValue(Status* write_status = nullptr);

}  // namespace dvr
