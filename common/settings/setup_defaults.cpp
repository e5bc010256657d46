/*
 * Fills settings records with their starting values by plain assignment, so the caller must supply
 * records whose other fields already hold something usable, such as zeros. SetDefaultSetupInfo
 * runs all the per-record functions, while LoadSetupInfo calls them singly, for just the records
 * it could not read.
 */
#include "settings/setup_defaults.h"

#include "settings/text_field.h"

namespace dvr {

void ApplyCommonDefaults(CommonInfo& common) { common.usbInput = 1; }

void ApplyCameraDefaults(CameraInfo (&camera)[kCameraCount]) {
  for (int k = 0; k < kCameraCount; ++k) {
    CameraInfo& c = camera[k];
    c.preEventFrames = 1;
    c.postEventFrames = 1;
    c.pictureSize = 2;
    c.quality = 20;
    c.brightness = -40;
    c.contrast = 96;
    c.daySensitivity = 10;
    c.reserved577 = 8;
    c.nightSensitivity = 6;
    c.audioOutputHold = 1;
    c.saturationU = 127;
    c.saturationV = 90;
    // Cameras 0 to 3 get tags 1 to 4; from index 4 on the tag keeps its earlier value.
    if (k < 4) c.cameraTag = static_cast<uint8_t>(k + 1);
  }
}

void ApplyAccountDefaults(AccountInfo (&account)[kAccountRows], const InstallDefaults& install) {
  // The administrator and user logins share row 0; the other rows are left untouched.
  AccountInfo& row = account[0];
  WriteText(row.adminId, install.adminId);
  WriteText(row.adminPassword, install.adminPassword);
  WriteText(row.name, install.adminName);
  WriteText(row.userId, install.userId);
  WriteText(row.userPassword, install.userPassword);
}

void ApplyCommunicationDefaults(CommunicationInfo (&communication)[kCommunicationEntries]) {
  for (CommunicationInfo& e : communication) {
    WriteText(e.initString, "ATZ");
    e.speed = 11;     // 57600
    e.dataBits = 4;   // 8
    e.parity = 2;     // no parity
    e.flow = 2;       // none
  }
}

void ApplyBackupDefaults(BackupInfo& backup) {
  backup.serverPort = 50021;
  backup.numberColour = 255;
  backup.titleColour = 255;
}

// Leaves autoExcute, imagebox, etc and mdset as they are.
void SetDefaultSetupInfo(SetupRecords& records, const InstallDefaults& install) {
  ApplyCommonDefaults(records.common);
  ApplyCameraDefaults(records.camera);
  ApplyAccountDefaults(records.account, install);
  ApplyCommunicationDefaults(records.communication);
  ApplyBackupDefaults(records.backup);
}

}  // namespace dvr
