#include "settings/recorder_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>
#include <fstream>

#include "drives/drive_map.h"
#include "profile/profile_file.h"
#include "settings/sanitize.h"

namespace dvr {

namespace {

struct RecordOfFile {
  const char* key;
  size_t size;
};

// The first of the six records that does not load: named, and told apart
// whether it is not in the file or is there but cannot be read (its length,
// digits or checksum are wrong).
std::string FailedRecord(const ProfileFile& file, const SettingsLocation& where) {
  std::error_code ec;
  if (!std::filesystem::exists(where.SettingsFile(), ec))
    return "settings file " + where.SettingsFile().filename().string() + " missing";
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

// Why a file cannot be opened for reading (0 when it can).
int OpenProblem(const std::filesystem::path& path) {
  if (path.empty()) return ENOENT;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) ? EISDIR : 0;
}

// "<what> <name> missing", or "<what> <name> cannot be read: <cause>".
std::string FileProblem(const char* what, const char* name, int err) {
  const std::string text = std::string(what) + " " + name;
  return err == ENOENT ? text + " missing" : text + " cannot be read: " + std::strerror(err);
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
  const std::filesystem::path md_path = where.MDSetFile();
  if (const int err = OpenProblem(md_path)) {
    out->error = FileProblem("motion settings file", "VelmarDvrMDSet.dat", err);
    return false;
  }
  std::ifstream md(md_path, std::ios::binary);
  md.read(reinterpret_cast<char*>(&records.mdset), sizeof records.mdset);
  records.mdsetLoaded = true;
  for (std::string& line : SanitizeMDSetInfo(records.mdset)) out->changes.push_back(std::move(line));

  const std::filesystem::path list = FindNoCase(where.driveRoot, "Imagebox.inx");
  if (const int err = OpenProblem(list)) {
    out->error = FileProblem("box list", "Imagebox.inx", err);
    return false;
  }
  std::ifstream in(list, std::ios::binary | std::ios::ate);
  const auto size = static_cast<uint64_t>(in.tellg());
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
    out->error = FileProblem("box list", "Imagebox.inx", EIO);
    return false;
  }
  return true;
}

void DisableRatelessCameras(SetupRecords& records, int channels) {
  for (int k = 0; k < channels && k < kCameraCount; ++k)
    if (records.camera[k].enabled && records.camera[k].captureRate == 0) records.camera[k].enabled = 0;
}

}  // namespace dvr
