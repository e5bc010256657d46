/*
 * Reads and writes single values of a ProfileFile: the share flag, the dynamic-DNS section and a
 * channel's live volume. Readers turn missing or damaged values into usable ones. A Set function
 * only queues keys in a Batch, so a caller can join them with other changes, and its Write
 * counterpart fills a Batch of its own through it and applies that.
 */
#include "settings/system_sections.h"

#include <cstdio>
#include <cstring>

#include "profile/profile_file.h"
#include "settings/text_field.h"

namespace dvr {

namespace {
constexpr const char* kShare = "SETUP_SHARE";
constexpr const char* kDynDns = kDynDnsSection;
}  // namespace

int ReadShareEnabled(const ProfileFile& file) { return file.GetInt(kShare, "Enable", 0); }

void SetShareEnabled(ProfileFile::Batch& batch, bool enabled) { batch.SetString(kShare, "Enable", enabled ? "1" : "0"); }

Status WriteShareEnabled(ProfileFile& file, bool enabled) {
  ProfileFile::Batch batch;
  SetShareEnabled(batch, enabled);
  return file.Apply(batch);
}

std::string ReadServerName(const ProfileFile& file) {
  std::string name = file.GetString(kDynDns, "SERVERNAME").value_or("");
  if (name.size() > kServerNameMax) name.resize(kServerNameMax);
  return name;
}

bool ReadDynDnsInfo(const ProfileFile& file, DynDnsInfo& out) {
  DynDnsInfo info{};
  bool ok = file.GetStruct(kDynDns, "INFO", &info, sizeof info);
  // On failure out gets a fresh zeroed record, whatever the failed read left in info.
  out = ok ? info : DynDnsInfo{};
  return ok;
}

std::string ReadDynDnsService(const ProfileFile& file) {
  return file.GetString(kDynDns, kDynDnsServiceKey).value_or("");
}

DynDnsInfo MakeDynDnsInfo(bool enable, std::string_view text, std::string_view id,
                          std::string_view password) {
  DynDnsInfo info{};
  if (!enable) return info;
  info.DnsEnable = 1;
  WriteText(info.text, text);
  WriteText(info.id, id);
  WriteText(info.password, password);
  return info;
}

void SetDynDnsSection(ProfileFile::Batch& batch, std::string_view server_name, const DynDnsInfo& info) {
  batch.SetString(kDynDns, "SERVERNAME", server_name.substr(0, kServerNameMax));
  // INFO holds the struct's raw bytes, so changing the layout of DynDnsInfo changes the stored
  // format.
  batch.SetStruct(kDynDns, "INFO", &info, sizeof info);
}

Status WriteDynDnsSection(ProfileFile& file, std::string_view server_name, const DynDnsInfo& info) {
  ProfileFile::Batch batch;
  SetDynDnsSection(batch, server_name, info);
  return file.Apply(batch);
}

std::string LiveVolumeSection(int channel) {
  char name[32];
  std::snprintf(name, sizeof name, "MAIN_AUDIOCH%02d", channel);
  return name;
}

int ReadLiveVolume(const ProfileFile& file, int channel) {
  int v = file.GetInt(LiveVolumeSection(channel), "LiveVolume", 0);
  // Clamping comes before the zero test, so a stored -5 becomes 0 and then 22, while 40 becomes
  // 31. A stored 0 can't mean silence.
  if (v < 0) v = 0;
  if (v > kMaxLiveVolume) v = kMaxLiveVolume;
  return v == 0 ? kDefaultLiveVolume : v;
}

Status WriteLiveVolume(ProfileFile& file, int channel, int value) {
  return file.WriteInt(LiveVolumeSection(channel), "LiveVolume", value);
}

}  // namespace dvr
