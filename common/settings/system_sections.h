#pragma once
// The settings file's sections beside SetupInfo: SETUP_SHARE (network shares of
// the recording folders), SETUP_DYNDNSINFO (server name and dynamic-DNS record)
// and the recorder's per-channel live volume.
#include <string>
#include <string_view>

#include "base/status.h"
#include "profile/profile_file.h"
#include "settings/settings_records.h"

namespace dvr {

inline constexpr int kServerNameMax = 63;
inline constexpr int kDefaultLiveVolume = 22;
inline constexpr int kMaxLiveVolume = 31;

inline constexpr const char* kDynDnsSection = "SETUP_DYNDNSINFO";
// The key of the dynamic-DNS registration service's https address. Set by
// hand in the settings file; no program writes it, and the system page's
// saves leave it as it is.
inline constexpr const char* kDynDnsServiceKey = "SERVICEURL";

// SETUP_SHARE / Enable: non-zero when the recording folders are shared; 0 when missing.
int ReadShareEnabled(const ProfileFile& file);
Status WriteShareEnabled(ProfileFile& file, bool enabled);
// The same key as one operation of a larger update.
void SetShareEnabled(ProfileFile::Batch& batch, bool enabled);

// SETUP_DYNDNSINFO / SERVERNAME, at most 63 characters; empty when missing.
std::string ReadServerName(const ProfileFile& file);
// SETUP_DYNDNSINFO / INFO. An absent or damaged value gives an all-zero record
// and false.
bool ReadDynDnsInfo(const ProfileFile& file, DynDnsInfo& out);
// The record as the system page keeps it: with registration off all three
// texts are cleared; each text holds at most 63 characters.
DynDnsInfo MakeDynDnsInfo(bool enable, std::string_view text, std::string_view id,
                          std::string_view password);
// SETUP_DYNDNSINFO / SERVICEURL; empty when missing.
std::string ReadDynDnsService(const ProfileFile& file);
// Writes SERVERNAME (cut to 63 characters) and INFO in one update.
Status WriteDynDnsSection(ProfileFile& file, std::string_view server_name, const DynDnsInfo& info);
// The same keys as operations of a larger update.
void SetDynDnsSection(ProfileFile::Batch& batch, std::string_view server_name, const DynDnsInfo& info);

// "MAIN_AUDIOCH%02d" of a channel number as the recorder counts them.
std::string LiveVolumeSection(int channel);
// LiveVolume of the channel, 0-31; missing or 0 reads as 22.
int ReadLiveVolume(const ProfileFile& file, int channel);
Status WriteLiveVolume(ProfileFile& file, int channel, int value);

}  // namespace dvr
