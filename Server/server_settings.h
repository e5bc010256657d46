#pragma once
// What the server reads of the shared settings file: the records of section
// SetupInfo (read whole; a record that cannot be read stays zero), the server
// name and the dynamic-DNS record. The file is only read, never written.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/status.h"

namespace dvr::server {

constexpr uint32_t kDefaultPort = 50021;

struct CameraSettings {
  uint8_t size_index = 0;  // 0 704 x full, 1 704 x half, 2 352 x half
  uint8_t quality = 0;
  uint8_t audio_enable = 0;
  uint8_t audio_rate = 0;  // 0 8000, 1 11025, 2 22050, 3 44100
  uint8_t codec = 0;
  char title[32] = {};     // at most 31 characters
};

// Administrator pairs of the account table, each text at most 15 characters.
struct AccountTable {
  static constexpr int kRows = 127;
  char id[kRows][16] = {};
  char password[kRows][16] = {};
};

struct DynDnsSettings {
  bool read = false;    // the INFO record was read
  uint8_t enable = 0;   // its DnsEnable byte: non-zero registers
  std::string id;
  std::string password;
  std::string service;  // https address of the registration service (SERVICEURL)
};

// The dial-up port (CommunicationInfo entry byte 5 - 1): list indexes as
// stored, and the modem's initialisation text.
struct ModemSettings {
  uint8_t port = 0;  // 0 = COM1
  uint8_t speed = 0;
  uint8_t data_bits = 0;
  uint8_t stop_bits = 0;
  uint8_t parity = 0;
  uint8_t flow = 0;  // not used by the server
  std::string init;  // at most 16 characters
};

struct ServerSettings {
  uint8_t connection_type = 0;  // 0 TCP/IP, 1-2 dial-up, 3+ no network side
  bool ntsc = true;             // video standard byte: 1 PAL, else NTSC
  CameraSettings cameras[16];
  uint8_t encoder_mode_byte = 0;  // EtcInfo byte 1
  uint32_t port = kDefaultPort;   // P; P + 1 carries audio
  AccountTable accounts;
  DynDnsSettings dyndns;
  ModemSettings modem;  // read when connection_type is 1 or 2
};

// The settings file on this machine (root of the Windows drive).
std::filesystem::path SettingsFilePath();

// Reads every record. A missing BackupInfo or a port of 0 gives 50021; a port
// that leaves no room for P + 1 is refused.
Status LoadServerSettings(const std::filesystem::path& file, ServerSettings* out);
// Re-reads only the account table (each login uses the accounts of the moment).
bool ReloadAccounts(const std::filesystem::path& file, AccountTable* out);
// The server name shown to viewers (at most 63 characters); empty when not set.
std::string ReadServerName(const std::filesystem::path& file);

// Encoder mode for Open: 0 for EtcInfo byte 1 of 3, 4 or 5, else 1.
inline int EncoderMode(uint8_t etc_byte) { return etc_byte >= 3 && etc_byte <= 5 ? 0 : 1; }

}  // namespace dvr::server
