#include "server_settings.h"

#include <cstring>
#include <vector>

#include "drives/drive_map.h"
#include "profile/profile_file.h"

namespace dvr::server {

namespace {

constexpr const char* kSetup = "SetupInfo";
constexpr const char* kDynDnsSection = "SETUP_DYNDNSINFO";
constexpr size_t kCommonSize = 35, kCameraSize = 678, kAccountSize = 80, kBackupSize = 800, kEtcSize = 100,
                 kDynDnsSize = 193;

std::string Text(const uint8_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Copies a stored text into a field, cut to the field's size minus the zero.
void CopyText(char* field, size_t field_size, const uint8_t* p, size_t max) {
  const std::string t = Text(p, max);
  std::memset(field, 0, field_size);
  std::memcpy(field, t.data(), std::min(t.size(), field_size - 1));
}

}  // namespace

std::filesystem::path SettingsFilePath() { return FindNoCase(WindowsDriveRoot(), "VelmarDvrSet.ini"); }

bool ReloadAccounts(const std::filesystem::path& file, AccountTable* out) {
  std::vector<uint8_t> raw(kAccountSize * AccountTable::kRows, 0);
  const bool ok = ProfileFile(file).GetStruct(kSetup, "AccountInfo", raw.data(), raw.size());
  *out = AccountTable{};
  if (!ok) return false;
  for (int r = 0; r < AccountTable::kRows; ++r) {
    CopyText(out->id[r], 16, &raw[r * kAccountSize], 16);
    CopyText(out->password[r], 16, &raw[r * kAccountSize + 16], 16);
  }
  return true;
}

Status LoadServerSettings(const std::filesystem::path& file, ServerSettings* out) {
  *out = ServerSettings{};
  ProfileFile f(file);
  uint8_t common[kCommonSize] = {};
  f.GetStruct(kSetup, "CommonInfo", common, sizeof(common));
  out->connection_type = common[5];
  out->ntsc = common[16] != 1;

  std::vector<uint8_t> cams(kCameraSize * 16, 0);
  f.GetStruct(kSetup, "CameraInfo", cams.data(), cams.size());
  for (int c = 0; c < 16; ++c) {
    const uint8_t* r = &cams[c * kCameraSize];
    CameraSettings& cs = out->cameras[c];
    cs.size_index = r[6];
    cs.quality = r[7];
    cs.audio_enable = r[649];
    cs.audio_rate = r[650];
    cs.codec = r[652];
    CopyText(cs.title, sizeof(cs.title), r + 176, 128);
  }
  ReloadAccounts(file, &out->accounts);

  uint8_t backup[kBackupSize] = {};
  uint32_t port = 0;
  if (f.GetStruct(kSetup, "BackupInfo", backup, sizeof(backup))) std::memcpy(&port, backup + 108, 4);
  if (port == 0) port = kDefaultPort;
  if (port > 65534) return Status::Error("The server port " + std::to_string(port) + " leaves no room for the audio port.");
  out->port = port;

  uint8_t etc[kEtcSize] = {};
  f.GetStruct(kSetup, "EtcInfo", etc, sizeof(etc));
  out->encoder_mode_byte = etc[1];

  uint8_t dns[kDynDnsSize] = {};
  if (f.GetStruct(kDynDnsSection, "INFO", dns, sizeof(dns))) {
    out->dyndns.enable = dns[0] != 0;
    out->dyndns.id = Text(dns + 65, 64);
    out->dyndns.password = Text(dns + 129, 64);
  }
  out->dyndns.service = f.GetString(kDynDnsSection, "SERVICEURL").value_or("");
  return Status::Ok();
}

std::string ReadServerName(const std::filesystem::path& file) {
  std::string name = ProfileFile(file).GetString(kDynDnsSection, "SERVERNAME").value_or("");
  if (name.size() > 260) name.resize(260);
  return name;
}

}  // namespace dvr::server
