#pragma once
// The viewer's three site lists (LAN, ISDN, PSTN), the selected site that a
// connect uses, and their sections in the shared settings file. Every change
// rewrites its list's section whole. Passwords never reach the file: the
// password fields are written as zero bytes, and a site loaded after a
// restart asks for its password again.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/status.h"

namespace dvr::client {

inline constexpr int kSiteSlots = 225;

#pragma pack(push, 1)
struct ClientLanInfo {
  uint16_t port = 0;
  char host[64] = {};
  char userId[16] = {};
  char password[16] = {};
};
static_assert(sizeof(ClientLanInfo) == 98);

struct ClientDialInfo {
  uint8_t comPort = 0;  // 0 = COM1 ... 19 = COM20
  uint8_t baud = 0;
  uint8_t dataBits = 0;
  uint8_t stopBits = 0;
  uint8_t parity = 0;
  uint8_t flow = 0;
  char userId[16] = {};
  char password[16] = {};
  char initCommand[10] = {};
  char phone[30] = {};
};
static_assert(sizeof(ClientDialInfo) == 78);
#pragma pack(pop)

// Site kinds: the lists and the connection kinds share their numbers.
inline constexpr int kSiteLan = 1;
inline constexpr int kSiteIsdn = 2;
inline constexpr int kSitePstn = 3;

// The site a connect uses (the dialog's fields, or a stored site).
struct SelectedSite {
  uint32_t selected = 0;
  std::string host;  // dotted address for a stored LAN site
  uint16_t port = 0;
  std::string userId;
  std::string password;
  std::string initCommand;
  std::string phone;
  uint32_t comPort = 0;  // 1-20
  uint32_t baud = 0, dataBits = 0, parity = 0, stopBits = 0, flow = 0;
};

// Looks a host name up; its first IPv4 address in dotted form, or nothing.
using HostResolver = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> ResolveIpv4(const std::string& name);

class SiteLists {
 public:
  explicit SiteLists(std::filesystem::path settingsFile);

  // Reads the three sections. A COUNT outside 0-225 is taken as the nearest
  // of them; a damaged record keeps what the slot held.
  void Load();
  // Rewrites the list's section (kinds 1-3; others do nothing).
  Status Save(int kind);

  // Updates the matching record of the kind's list (records 0..count-1), or
  // appends the site; `record` gets its index (also when the list could not
  // be saved after). A full list refuses a new site with a message.
  Status Remember(int kind, const SelectedSite& site, int* record = nullptr);
  // Removes record `index` (0..count-1; others are ignored, false) and saves.
  bool Delete(int kind, int index);
  // Loads record `index` of the kind's list into `site`. A LAN host that does
  // not begin with a digit is looked up; when that fails the host is left
  // empty and nothing else changes (false).
  bool Resolve(int kind, int index, const HostResolver& resolve, SelectedSite* site, uint32_t* connKind) const;

  int count(int kind) const;
  const ClientLanInfo& lan(int i) const { return lan_[static_cast<size_t>(i)]; }
  const ClientDialInfo& dial(int kind, int i) const;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::array<ClientDialInfo, kSiteSlots>* DialList(int kind);
  uint16_t* Count(int kind);

  std::filesystem::path file_;
  std::array<ClientLanInfo, kSiteSlots> lan_{};
  std::array<ClientDialInfo, kSiteSlots> isdn_{};
  std::array<ClientDialInfo, kSiteSlots> pstn_{};
  uint16_t lanCount_ = 0, isdnCount_ = 0, pstnCount_ = 0;
};

// The text of a fixed record field (its bytes up to the first zero).
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n]) ++n;
  return std::string(field, n);
}
// Copies text into a fixed field, cut so that a zero ends it.
template <size_t N>
void SetField(char (&field)[N], const std::string& text) {
  for (size_t i = 0; i < N; ++i) field[i] = i + 1 < N && i < text.size() ? text[i] : '\0';
}

}  // namespace dvr::client
