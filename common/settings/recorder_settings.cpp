#include "settings/recorder_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/file_io.h"
#include "drives/drive_map.h"
#include "profile/profile_file.h"
#include "settings/sanitize.h"

namespace dvr {

namespace {

constexpr const char* kListName = "Imagebox.inx";

std::string Bytes(uint64_t n) { return std::to_string(n) + " bytes"; }
std::string Boxes(uint64_t n) { return std::to_string(n) + (n == 1 ? " box" : " boxes"); }

struct RecordOfFile {
  const char* key;
  size_t size;
};

// The first of the six records that does not load: named, and told apart
// whether it is not in the file or is there but cannot be read (its length,
// digits or checksum are wrong).
std::string FailedRecord(const ProfileFile& file, const SettingsLocation& where) {
  std::error_code ec;
  const std::string name = where.SettingsFile().filename().string();
  if (!std::filesystem::exists(where.SettingsFile(), ec)) return "settings file " + name + " missing";
  if (const std::string why = file.ReadProblem(); !why.empty())
    return "settings file " + name + " cannot be read: " + why;
  const RecordOfFile records[] = {
      {kCommonInfoKey, sizeof(CommonInfo)},          {kCameraInfoKey, sizeof(CameraInfo) * kCameraCount},
      {kAccountInfoKey, sizeof(SetupRecords::account)}, {kImageboxInfoKey, sizeof(ImageboxInfo)},
      {kCommunicationInfoKey, sizeof(SetupRecords::communication)}, {kBackupInfoKey, sizeof(BackupInfo)},
  };
  for (const RecordOfFile& r : records) {
    std::vector<uint8_t> bytes(r.size);
    if (file.GetStruct(kSetupSection, r.key, bytes.data(), bytes.size())) continue;
    const bool present = file.GetString(kSetupSection, r.key).has_value();
    return std::string("settings record ") + r.key + (present ? " cannot be read" : " missing");
  }
  return "settings records cannot be read";
}

// Opens a side file for reading: only a regular file (a FIFO or a device in
// its place would hold the recorder, or never end). The message says
// "<what> <name> missing" or "<what> <name> cannot be read: <cause>".
Status OpenSideFile(const std::filesystem::path& path, const char* what, const char* name, UniqueFd* fd) {
  const std::string text = std::string(what) + " " + name;
  if (path.empty()) return Status::Error(text + " missing");
  const Status s = OpenRegularFile(path, O_RDONLY, fd, name);
  if (s) return s;
  if (s.kind() == StatusKind::kNotFound) return Status::Error(text + " missing");
  return Status::Error(text + " cannot be read: " + FailureCause(s, name));
}

}  // namespace

bool LoadSettings(const SettingsLocation& where, SetupRecords& records, LoadedSettings* out) {
  *out = LoadedSettings{};
  ProfileFile file(where.SettingsFile());
  if (!ReadSetupInfo(records, file, &out->changes, RingPositions::kLeaveToStore)) {
    out->error = FailedRecord(file, where);
    return false;
  }
  EtcInfo etc{};
  if (file.GetStruct(kSetupSection, kEtcInfoKey, &etc, sizeof etc)) {
    records.etc = etc;
    out->logDays = etc.logDays;
  } else {
    records.etc.logDays = 30;
    out->logDays = 30;
  }

  // Up to 37648 bytes: a shorter file leaves the rest of the record zero.
  UniqueFd md;
  if (Status s = OpenSideFile(where.MDSetFile(), "motion settings file", "VelmarDvrMDSet.dat", &md); !s) {
    out->error = s.message();
    return false;
  }
  const int64_t md_size = FileLength(md.get());
  const size_t md_read = static_cast<size_t>(std::clamp<int64_t>(md_size, 0, sizeof records.mdset));
  if (Status s = ReadAt(md.get(), &records.mdset, md_read, 0, "VelmarDvrMDSet.dat"); !s) {
    out->error = "motion settings file VelmarDvrMDSet.dat cannot be read: " + FailureCause(s, "VelmarDvrMDSet.dat");
    return false;
  }
  records.mdsetLoaded = true;
  for (std::string& line : SanitizeMDSetInfo(records.mdset)) out->changes.push_back(std::move(line));

  UniqueFd list;
  if (Status s = OpenSideFile(FindNoCase(where.driveRoot, kListName), "box list", kListName, &list); !s) {
    out->error = s.message();
    return false;
  }
  const int64_t length = FileLength(list.get());
  const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(length, 0));
  if (size == 0) return true;
  // A list larger than the buffer, not whole entries, or boxes the ring does
  // not count: the store is not in a state the recorder can use.
  const uint32_t counted = records.imagebox.boxCount;
  const uint64_t listed = size / sizeof(BoxListEntry);
  std::string wrong;
  if (size > kBoxListBufferBytes)
    wrong = "holds " + Bytes(size) + ", more than the " + Bytes(kBoxListBufferBytes) + " a box list may hold";
  else if (size % sizeof(BoxListEntry) != 0)
    wrong = "holds " + Bytes(size) + ", which is not a whole number of 4-byte entries";
  else if (counted == 0)
    wrong = "lists " + Boxes(listed) + " while the settings count none";
  else if (counted > listed)
    wrong = "lists " + Boxes(listed) + " while the settings count " + std::to_string(counted);
  if (!wrong.empty()) {
    out->error = std::string("Image Box Error: the box list ") + kListName + " " + wrong;
    out->imageBoxError = true;
    return false;
  }
  out->boxList.resize(size / sizeof(BoxListEntry));
  if (Status s = ReadAt(list.get(), out->boxList.data(), size, 0, kListName); !s) {
    out->boxList.clear();
    out->error = std::string("box list ") + kListName + " cannot be read: " + FailureCause(s, kListName);
    return false;
  }
  return true;
}

void DisableRatelessCameras(SetupRecords& records, int channels) {
  for (int k = 0; k < channels && k < kCameraCount; ++k)
    if (records.camera[k].enabled && records.camera[k].captureRate == 0) records.camera[k].enabled = 0;
}

}  // namespace dvr
