#pragma once
// What the recorder needs of its settings before it can run: the six settings
// records, EtcInfo (log retention), the motion settings file and the box list.
#include <cstdint>
#include <string>
#include <vector>

#include "settings/setup_records.h"
#include "settings/setup_store.h"
#include "store/records.h"

namespace dvr {

inline constexpr size_t kBoxListBufferBytes = 4194300;

struct LoadedSettings {
  std::vector<BoxListEntry> boxList;
  int logDays = 30;
  // Empty when everything was read; else the reason. With imageBoxError it
  // is "Image Box Error: " and what is wrong with the box list, shown to the
  // user as it stands.
  std::string error;
  bool imageBoxError = false;
  // Out-of-range values brought into range, one line each, for the log.
  // Ring positions are not among them: the store refuses those itself.
  std::vector<std::string> changes;
};

// Loads into `records`; false (with the reason) when anything needed is missing.
bool LoadSettings(const SettingsLocation& where, SetupRecords& records, LoadedSettings* out);

// Cameras among the board's first `channels` that are enabled at capture rate 0 are disabled.
void DisableRatelessCameras(SetupRecords& records, int channels);

}  // namespace dvr
