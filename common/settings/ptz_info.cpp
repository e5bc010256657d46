/*
 * Moves the PTZ settings of all cameras between the profile file and the in-memory table. Loading
 * first looks at FILEEXISTFLAG: when it is zero or absent the file is filled with zeros, otherwise
 * each camera is checked on its own, so one bad section does not affect the others. Writes are
 * gathered in a batch and handed over in one Apply call.
 */
#include "settings/ptz_info.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "profile/profile_file.h"

namespace dvr {

namespace {

// ReadPtzCamera stores the values as v[0] to v[6] in this order, so moving a key here means
// changing its index there.
constexpr const char* kKeys[] = {"ENABLE",        "MODEL",    "BAUDRATE", "COMPORTNUM",
                                 "CAMERAADDRESS", "PANSPEED", "TILTSPEED"};

}  // namespace

std::string PtzSection(int camera) {
  char name[16];
  std::snprintf(name, sizeof name, "NO.%02d", camera);
  return name;
}

bool ReadPtzCamera(const ProfileFile& file, int camera, PtzCameraInfo& out) {
  std::memset(&out, 0, sizeof out);
  const std::string section = PtzSection(camera);
  long long v[7];
  for (int i = 0; i < 7; ++i) {
    // A missing or empty key is refused outright instead of reading the 1000 stand-in.
    std::optional<std::string> text = file.GetString(section, kKeys[i]);
    if (!text || text->empty()) return false;
    v[i] = ParseProfileInt(*text, 0);
  }
  // Filled as a local copy, so a refusal below leaves out zeroed.
  PtzCameraInfo r{};
  r.enable = static_cast<uint8_t>(v[0]);
  r.model = static_cast<int32_t>(v[1]);
  r.baudRate = static_cast<int32_t>(v[2]);
  r.comPort = static_cast<uint8_t>(v[3]);
  r.address = static_cast<uint8_t>(v[4]);
  r.panSpeed = static_cast<uint16_t>(v[5]);
  r.tiltSpeed = static_cast<uint16_t>(v[6]);
  if (v[1] < 0 || v[1] >= kPtzModelCount) return false;
  // The check uses the wide value, because port 257 would narrow to 1 and pass. A disabled camera
  // may hold any port, so the zeros written at initialisation load as valid.
  if (r.enable != 0 && (v[3] < 1 || v[3] > kPtzMaxComPort)) return false;
  out = r;
  return true;
}

PtzLoadResult LoadPtzInfo(ProfileFile& file, PtzTable& table) {
  PtzLoadResult result;
  std::memset(table, 0, sizeof(PtzTable));
  if (file.GetInt("ENABLE", "FILEEXISTFLAG", 0) == 0) {
    ProfileFile::Batch batch;
    batch.SetString("ENABLE", "FILEEXISTFLAG", "1");
    for (int c = 1; c <= kCameraCount; ++c)
      for (const char* key : kKeys) batch.SetString(PtzSection(c), key, "0");
    result.status = file.Apply(batch);
    // Set even when Apply failed; status carries that failure.
    result.created = true;
    return result;
  }
  for (int c = 1; c <= kCameraCount; ++c) {
    // Camera numbers start at 1 in the file and in turnedOff, while the table starts at 0.
    if (!ReadPtzCamera(file, c, table[c - 1])) result.turnedOff.push_back(c);
  }
  return result;
}

Status SavePtzInfo(ProfileFile& file, const PtzTable& table) {
  ProfileFile::Batch batch;
  // Written every time: a file removed since the start would otherwise lack
  // it, and the next start would overwrite every record with zeros.
  batch.SetString("ENABLE", "FILEEXISTFLAG", "1");
  for (int c = 1; c <= kCameraCount; ++c) {
    const PtzCameraInfo& r = table[c - 1];
    const std::string section = PtzSection(c);
    batch.SetString(section, "ENABLE", std::to_string(static_cast<int>(r.enable)));
    batch.SetString(section, "MODEL", std::to_string(static_cast<int>(r.model)));
    batch.SetString(section, "BAUDRATE", std::to_string(static_cast<int>(r.baudRate)));
    batch.SetString(section, "COMPORTNUM", std::to_string(static_cast<unsigned>(r.comPort)));
    batch.SetString(section, "CAMERAADDRESS", std::to_string(static_cast<unsigned>(r.address)));
    batch.SetString(section, "PANSPEED", std::to_string(static_cast<unsigned>(r.panSpeed)));
    batch.SetString(section, "TILTSPEED", std::to_string(static_cast<unsigned>(r.tiltSpeed)));
  }
  return file.Apply(batch);
}

}  // namespace dvr
