#pragma once
// PTZINFO.INI in the root of the Windows drive: section ENABLE (FILEEXISTFLAG)
// and sections NO.01 to NO.16 with one camera's PTZ settings each.
// A camera whose section lacks a key, or names a protocol outside 0-49 or (when
// enabled) a COM port outside 1-16, reads as having no PTZ head: its record is
// all zero.
#include <filesystem>
#include <string>
#include <vector>

#include "base/status.h"
#include "settings/settings_records.h"

namespace dvr {

class ProfileFile;

inline constexpr const char* kPtzInfoFileName = "PTZINFO.INI";
inline constexpr int kPtzModelCount = 50;
inline constexpr int kPtzMaxComPort = 16;

using PtzTable = PtzCameraInfo[kCameraCount];

// "NO.%02d" of camera 1-16.
std::string PtzSection(int camera);

// Reads camera (1-16)'s section. Returns false, with the record zeroed, when the
// section is incomplete or out of range.
bool ReadPtzCamera(const ProfileFile& file, int camera, PtzCameraInfo& out);

struct PtzLoadResult {
  bool created = false;              // the file was initialised with zeros
  std::vector<int> turnedOff;        // cameras (1-16) read as off because of bad values
  Status status;                     // a failed initialisation
};

// Reads all 16 records. Without FILEEXISTFLAG the file is initialised instead:
// FILEEXISTFLAG "1" and every camera key "0"; the records stay zero.
PtzLoadResult LoadPtzInfo(ProfileFile& file, PtzTable& table);

// Writes FILEEXISTFLAG "1" and the 16 records.
Status SavePtzInfo(ProfileFile& file, const PtzTable& table);

}  // namespace dvr
