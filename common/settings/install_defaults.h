#pragma once
// The installation defaults file "install-defaults.ini" in the machine root:
// the administrator and user accounts that a fresh configuration starts with.
// It is created (mode 0600) with the factory accounts when absent, so an
// installer can change them without touching the programs.
#include <filesystem>

#include "base/status.h"
#include "settings/setup_defaults.h"

namespace dvr {

inline constexpr const char* kInstallDefaultsFile = "install-defaults.ini";

// The factory accounts, used only to create a missing installation defaults file
// and for a key missing from it.
InstallDefaults FactoryInstallDefaults();

// Reads <root>/install-defaults.ini, creating it when absent. A failed creation
// is reported in `status` (when given) and the factory accounts are returned.
InstallDefaults LoadInstallDefaults(const std::filesystem::path& root, Status* status = nullptr);

}  // namespace dvr
