/*
 * Lists this machine's drives and keeps the ring state as one record in the settings file. Save
 * and Load look the file up on each call and share section and key, so one reads what the other
 * wrote.
 */
#include "machine_store.h"

#include "drives/drive_map.h"
#include "profile/profile_file.h"
#include "settings/setup_store.h"

namespace dvr {

std::vector<DriveDesc> MachineDrives() {
  std::vector<DriveDesc> out;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    DriveDesc d;
    d.letter = letter;
    switch (GetDriveKind(letter)) {
      case DriveKind::Missing:
      // Continues the letter loop, so missing and network drives are not listed.
      case DriveKind::Remote: continue;
      case DriveKind::Fixed: d.type = DriveType::Fixed; break;
      case DriveKind::Removable: d.type = DriveType::Removable; break;
      case DriveKind::CdWriter: d.type = DriveType::CdRom; break;
    }
    // A drive whose space cannot be read is still listed, with its sizes left unset.
    if (const auto space = SpaceOfDrive(letter)) {
      d.totalBytes = space->totalBytes;
      d.freeBytes = space->freeBytes;
    }
    out.push_back(d);
  }
  return out;
}

Status ProfileRingState::Save(const ImageboxInfo& info) {
  ProfileFile file(CurrentSettingsLocation("").SettingsFile());
  return file.WriteStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info);
}

ImageboxInfo ProfileRingState::Load() const {
  ImageboxInfo info{};
  ProfileFile file(CurrentSettingsLocation("").SettingsFile());
  file.GetStruct(kSetupSection, kImageboxInfoKey, &info, sizeof info);
  return info;
}

}  // namespace dvr
