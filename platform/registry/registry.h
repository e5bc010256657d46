#pragma once
// The registry values the suite keeps, stored in <root>/registry.ini: one
// section per key path (names case-insensitive), values written as
// "Name=dword:0000000a" or "Name=sz:text".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace dvr {

std::optional<uint32_t> RegistryGetDword(std::string_view key, std::string_view value);
Status RegistrySetDword(std::string_view key, std::string_view value, uint32_t data);
std::optional<std::string> RegistryGetString(std::string_view key, std::string_view value);
Status RegistrySetString(std::string_view key, std::string_view value, std::string_view data);
Status RegistryDeleteValue(std::string_view key, std::string_view value);

}  // namespace dvr
