/*
 * Keeps registry values as text in a profile file, with the key path as section and the value name
 * as key. A prefix in the text records the type: the setters add it and the getters return nothing
 * when it is missing or of the other type. The setters create the machine root first, since the
 * store's file lies in it.
 */
#include "registry.h"

#include <cstdio>

#include "drives/drive_map.h"
#include "profile/profile_file.h"

namespace dvr {
namespace {

constexpr std::string_view kDword = "dword:";
constexpr std::string_view kString = "sz:";

// Built anew for each call, so the path follows the current MachineRoot.
ProfileFile Store() { return ProfileFile(MachineRoot() / "registry.ini"); }

// A folder that already exists is no error here.
Status EnsureRoot() {
  std::error_code ec;
  std::filesystem::create_directories(MachineRoot(), ec);
  if (ec) return Status::Error("Cannot create " + MachineRoot().string() + ": " + ec.message());
  return Status::Ok();
}

}  // namespace

std::optional<uint32_t> RegistryGetDword(std::string_view key, std::string_view value) {
  auto text = Store().GetString(key, value);
  if (!text || !text->starts_with(kDword)) return std::nullopt;
  std::string_view hex = std::string_view(*text).substr(kDword.size());
  // Eight hex digits fill 32 bits; a ninth would push the first one out.
  if (hex.empty() || hex.size() > 8) return std::nullopt;
  uint32_t out = 0;
  for (char c : hex) {
    int d = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return std::nullopt;
    // Each digit moves the earlier ones up four bits: 1f gives 1, then 16 + 15 = 31.
    out = out << 4 | uint32_t(d);
  }
  return out;
}

Status RegistrySetDword(std::string_view key, std::string_view value, uint32_t data) {
  if (Status s = EnsureRoot(); !s) return s;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", data);
  return Store().WriteString(key, value, std::string(kDword) + buf);
}

std::optional<std::string> RegistryGetString(std::string_view key, std::string_view value) {
  auto text = Store().GetString(key, value);
  if (!text || !text->starts_with(kString)) return std::nullopt;
  return text->substr(kString.size());
}

Status RegistrySetString(std::string_view key, std::string_view value, std::string_view data) {
  if (Status s = EnsureRoot(); !s) return s;
  return Store().WriteString(key, value, std::string(kString) + std::string(data));
}

Status RegistryDeleteValue(std::string_view key, std::string_view value) {
  return Store().DeleteKey(key, value);
}

}  // namespace dvr
