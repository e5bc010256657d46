#pragma once
// All records of section SetupInfo plus the motion settings file, as one
// settings object that the programs load, edit and save.
#include <cstdint>

#include "settings/settings_records.h"

namespace dvr {

// Each record starts on an 8-byte boundary so that its words lie where their
// offsets suggest (the record types themselves are packed, alignment 1).
struct SetupRecords {
  int32_t autoExcute = 0;
  alignas(8) CommonInfo common{};
  alignas(8) CameraInfo camera[kCameraCount]{};
  alignas(8) AccountInfo account[kAccountRows]{};
  alignas(8) ImageboxInfo imagebox{};
  alignas(8) CommunicationInfo communication[kCommunicationEntries]{};
  alignas(8) BackupInfo backup{};
  alignas(8) EtcInfo etc{};
  alignas(8) MDSetInfo mdset{};
  // True once VelmarDvrMDSet.dat was read or created. While false a save
  // leaves the file alone, so an unreadable file is never replaced by blanks.
  bool mdsetLoaded = false;
};

}  // namespace dvr
