/*
 * Fills the records in steps: the settings file, the motion file, then the box list. The first
 * step that fails ends the load with its reason in the result, and what earlier steps filled stays
 * filled. Turning off cameras without a capture rate is a separate pass that the load does not
 * run.
 */
#include "settings_load.h"

#include <cstring>
#include <fstream>

#include "drives/drive_map.h"
#include "profile/profile_file.h"
#include "settings/sanitize.h"

namespace dvr::recorder {

bool LoadSettings(const SettingsLocation& where, SetupRecords& records, LoadedSettings* out) {
  *out = LoadedSettings{};
  ProfileFile file(where.SettingsFile());
  if (!ReadSetupInfo(records, file, &out->changes, RingPositions::kLeaveToStore)) {
    out->error = "settings record missing";
    return false;
  }
  EtcInfo etc{};
  if (file.GetStruct(kSetupSection, kEtcInfoKey, &etc, sizeof etc)) {
    records.etc = etc;
    out->logDays = etc.logDays;
  } else {
    // A missing record does not fail the load; just the log days get a default here.
    records.etc.logDays = 30;
    out->logDays = 30;
  }

  std::ifstream md(where.MDSetFile(), std::ios::binary);
  if (!md) {
    out->error = "motion settings file missing";
    return false;
  }
  md.read(reinterpret_cast<char*>(&records.mdset), sizeof records.mdset);
  records.mdsetLoaded = true;
  for (std::string& line : SanitizeMDSetInfo(records.mdset)) out->changes.push_back(std::move(line));

  const std::filesystem::path list = FindNoCase(where.driveRoot, "Imagebox.inx");
  // Opened at its end so that tellg gives the size; reading then needs the seek back to 0.
  std::ifstream in(list, std::ios::binary | std::ios::ate);
  if (!in) {
    out->error = "box list missing";
    return false;
  }
  const auto size = static_cast<uint64_t>(in.tellg());
  // An empty list succeeds with no entries, before boxCount is looked at.
  if (size == 0) return true;
  // A list larger than the buffer, not whole entries, or boxes the ring does
  // not count: the store is not in a state the recorder can use.
  if (size > kBoxListBufferBytes || size % sizeof(BoxListEntry) != 0 || records.imagebox.boxCount == 0 ||
      records.imagebox.boxCount > size / sizeof(BoxListEntry)) {
    out->error = "Image Box Error";
    out->imageBoxError = true;
    return false;
  }
  out->boxList.resize(size / sizeof(BoxListEntry));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out->boxList.data()), static_cast<std::streamsize>(size));
  if (!in) {
    out->error = "box list missing";
    return false;
  }
  return true;
}

void DisableRatelessCameras(SetupRecords& records, int channels) {
  // Both bounds hold: with channels at 4, cameras from 4 up keep their setting.
  for (int k = 0; k < channels && k < kCameraCount; ++k)
    if (records.camera[k].enabled && records.camera[k].captureRate == 0) records.camera[k].enabled = 0;
}

}  // namespace dvr::recorder
