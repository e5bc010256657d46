#pragma once
// The default fields of a fresh configuration. Each function writes exactly the
// default fields of its record and leaves every other byte as it is.
#include <string>

#include "settings/setup_records.h"

namespace dvr {

// The accounts a fresh installation starts with; they come from the
// installation defaults file (install_defaults.h), not from the code.
struct InstallDefaults {
  std::string adminId;
  std::string adminPassword;
  std::string adminName;
  std::string userId;
  std::string userPassword;
};

void ApplyCommonDefaults(CommonInfo& common);
void ApplyCameraDefaults(CameraInfo (&camera)[kCameraCount]);
void ApplyAccountDefaults(AccountInfo (&account)[kAccountRows], const InstallDefaults& install);
void ApplyCommunicationDefaults(CommunicationInfo (&communication)[kCommunicationEntries]);
void ApplyBackupDefaults(BackupInfo& backup);

// All of the above.
void SetDefaultSetupInfo(SetupRecords& records, const InstallDefaults& install);

}  // namespace dvr
