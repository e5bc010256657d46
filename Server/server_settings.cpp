/*
 * Reads the settings file through a ProfileFile and turns its fixed-layout records into the
 * structs the server works with. Each record starts out zeroed, so one that cannot be read yields
 * zeros and loading goes on; just an unusable port makes it fail. The account table has its own
 * reader, used during the full load and again whenever the accounts of the moment are wanted.
 */
#include "server_settings.h"

#include <vector>

#include "drives/drive_map.h"
#include "profile/profile_file.h"
#include "settings/settings_records.h"
#include "settings/setup_store.h"
#include "settings/system_sections.h"
#include "settings/text_field.h"

namespace dvr::server {

// ReloadAccounts reads kAccountRows records but loops to AccountTable::kRows, so the two must stay
// equal.
static_assert(AccountTable::kRows == kAccountRows);

std::filesystem::path SettingsFilePath() { return FindNoCase(WindowsDriveRoot(), kSettingsFileName); }

// The table is cleared before the result is tested, so a failed read leaves it empty rather than
// holding older accounts.
bool ReloadAccounts(const std::filesystem::path& file, AccountTable* out) {
  std::vector<AccountInfo> rows(kAccountRows);
  const bool ok = ProfileFile(file).GetStruct(kSetupSection, kAccountInfoKey, rows.data(),
                                              rows.size() * sizeof(AccountInfo));
  *out = AccountTable{};
  if (!ok) return false;
  for (int r = 0; r < AccountTable::kRows; ++r) {
    WriteText(out->id[r], ReadText(rows[r].adminId));
    WriteText(out->password[r], ReadText(rows[r].adminPassword));
  }
  return true;
}

Status LoadServerSettings(const std::filesystem::path& file, ServerSettings* out) {
  *out = ServerSettings{};
  ProfileFile f(file);
  CommonInfo common{};
  f.GetStruct(kSetupSection, kCommonInfoKey, &common, sizeof(common));
  out->connection_type = common.networkLine;
  // An unread record leaves 0 here, which gives NTSC, and connection type 0, which is TCP/IP.
  out->ntsc = common.videoStandard != 1;

  std::vector<CameraInfo> cams(kCameraCount, CameraInfo{});
  f.GetStruct(kSetupSection, kCameraInfoKey, cams.data(), cams.size() * sizeof(CameraInfo));
  for (int c = 0; c < kCameraCount; ++c) {
    const CameraInfo& r = cams[c];
    CameraSettings& cs = out->cameras[c];
    cs.size_index = r.pictureSize;
    cs.quality = r.quality;
    cs.audio_enable = r.audioOn;
    cs.audio_rate = r.audioRate;
    cs.codec = r.codec;
    WriteTextWhole(cs.title, ReadText(r.title));  // a viewer shows no cut character
  }
  // The result is ignored: without accounts the load still succeeds, with an empty table.
  ReloadAccounts(file, &out->accounts);

  BackupInfo backup{};
  uint32_t port = 0;
  if (f.GetStruct(kSetupSection, kBackupInfoKey, &backup, sizeof(backup))) port = backup.serverPort;
  if (port == 0) port = kDefaultPort;
  // Audio takes the next port, so 65534 is the highest usable value: it puts audio on 65535.
  if (port > 65534) return Status::Error("The server port " + std::to_string(port) + " leaves no room for the audio port.");
  out->port = port;

  if (out->connection_type == 1 || out->connection_type == 2) {
    CommunicationInfo links[kCommunicationEntries]{};
    f.GetStruct(kSetupSection, kCommunicationInfoKey, links, sizeof(links));
    // Types 1 and 2 pick entries 0 and 1; the test above keeps the index from going below zero.
    const CommunicationInfo& e = links[out->connection_type - 1];
    out->modem.port = e.port;
    out->modem.speed = e.speed;
    out->modem.data_bits = e.dataBits;
    out->modem.stop_bits = e.stopBits;
    out->modem.parity = e.parity;
    out->modem.flow = e.flow;
    out->modem.init = ReadText(e.initString);
  }

  EtcInfo etc{};
  f.GetStruct(kSetupSection, kEtcInfoKey, &etc, sizeof(etc));
  // Kept as stored; EncoderMode maps it later, for example 4 to mode 0 and 2 to mode 1.
  out->encoder_mode_byte = etc.audioMode;

  DynDnsInfo dns{};
  out->dyndns.read = ReadDynDnsInfo(f, dns);
  out->dyndns.enable = dns.DnsEnable;
  out->dyndns.id = ReadText(dns.id);
  out->dyndns.password = ReadText(dns.password);
  out->dyndns.service = ReadDynDnsService(f);
  return Status::Ok();
}

std::string ReadServerName(const std::filesystem::path& file) { return dvr::ReadServerName(ProfileFile(file)); }

}  // namespace dvr::server
