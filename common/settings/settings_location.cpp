/*
 * Combines both root folders with the caller's working folder into one location.
 */
#include "drives/drive_map.h"
#include "settings/setup_store.h"

namespace dvr {

SettingsLocation CurrentSettingsLocation(std::string working_folder) {
  return SettingsLocation{WindowsDriveRoot(), MachineRoot(), std::move(working_folder)};
}

}  // namespace dvr
