/*
 * Keeps the site lists in fixed arrays and mirrors each to its own settings section. Load fills
 * the arrays, Remember and Delete change them in memory and then call Save, and Resolve turns a
 * stored record into the site a connect uses. The live records are the first count slots of an
 * array, without gaps. The kind number picks array, count and section, so these switches have to
 * agree on the kinds they know.
 */
#include "viewer/site_lists.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "profile/profile_file.h"

namespace dvr::client {
namespace {

// The last byte of the field is kept for the ending zero, which leaves 9 characters.
constexpr size_t kInitCommandMax = sizeof(ClientDialInfo::initCommand) - 1;

const char* Section(int kind) {
  switch (kind) {
    case kSiteLan: return "CLIENT_LAN";
    case kSiteIsdn: return "CLIENT_ISDN";
    case kSitePstn: return "CLIENT_PSTN";
    default: return nullptr;
  }
}

std::string Upper(std::string s) {
  // The cast matters: toupper is undefined for a negative char, which bytes above 127 can be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string InfoKey(int i) { return "Info" + std::to_string(i); }

Status ListFull() {
  return Status::Error("The site list is full (" + std::to_string(kSiteSlots) + " sites): delete a site first");
}

}  // namespace

// Blocks until the system's lookup answers. The AF_INET hint restricts the results to IPv4, which
// is what makes the cast to sockaddr_in below valid.
std::optional<std::string> ResolveIpv4(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  const bool ok = ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
  ::freeaddrinfo(res);
  if (!ok) return std::nullopt;
  return std::string(text);
}

SiteLists::SiteLists(std::filesystem::path settingsFile) : file_(std::move(settingsFile)) {}

uint16_t* SiteLists::Count(int kind) {
  switch (kind) {
    case kSiteLan: return &lanCount_;
    case kSiteIsdn: return &isdnCount_;
    case kSitePstn: return &pstnCount_;
    default: return nullptr;
  }
}

int SiteLists::count(int kind) const {
  switch (kind) {
    case kSiteLan: return lanCount_;
    case kSiteIsdn: return isdnCount_;
    case kSitePstn: return pstnCount_;
    default: return 0;
  }
}

// Gives nullptr for the LAN list, whose records have another type; callers branch on kSiteLan
// before they dereference the result.
std::array<ClientDialInfo, kSiteSlots>* SiteLists::DialList(int kind) {
  return kind == kSiteIsdn ? &isdn_ : kind == kSitePstn ? &pstn_ : nullptr;
}

const ClientDialInfo& SiteLists::dial(int kind, int i) const {
  return (kind == kSitePstn ? pstn_ : isdn_)[static_cast<size_t>(i)];
}

void SiteLists::Load() {
  ProfileFile f(file_);
  for (int kind = kSiteLan; kind <= kSitePstn; ++kind) {
    // The clamp keeps the loop inside the arrays: a COUNT of 300 reads 225 records, one of -4
    // reads none.
    const int n = std::clamp(f.GetInt(Section(kind), "COUNT", 0), 0, kSiteSlots);
    *Count(kind) = static_cast<uint16_t>(n);
    for (int i = 0; i < n; ++i) {
      if (kind == kSiteLan) f.GetStruct(Section(kind), InfoKey(i), &lan_[static_cast<size_t>(i)], sizeof(ClientLanInfo));
      else f.GetStruct(Section(kind), InfoKey(i), &(*DialList(kind))[static_cast<size_t>(i)], sizeof(ClientDialInfo));
    }
  }
}

Status SiteLists::Save(int kind) {
  const char* section = Section(kind);
  if (!section) return Status::Ok();
  ProfileFile f(file_);
  ProfileFile::Batch batch;
  // The old keys go first, so that a list shrunk from 5 sites to 4 leaves no Info4 behind.
  for (const auto& [key, value] : f.GetSection(section)) batch.Delete(section, key);
  const int n = *Count(kind);
  batch.SetString(section, "COUNT", std::to_string(n));
  for (int i = 0; i < n; ++i) {
    // The password is never written: the slot goes out with zero bytes there.
    if (kind == kSiteLan) {
      // Works on a copy: the record in memory keeps its password for connects made before the
      // program ends.
      ClientLanInfo r = lan_[static_cast<size_t>(i)];
      std::memset(r.password, 0, sizeof r.password);
      batch.SetStruct(section, InfoKey(i), &r, sizeof r);
    } else {
      ClientDialInfo r = (*DialList(kind))[static_cast<size_t>(i)];
      std::memset(r.password, 0, sizeof r.password);
      batch.SetStruct(section, InfoKey(i), &r, sizeof r);
    }
  }
  return f.ApplyMakingFolder(batch);
}

// A LAN site matches on host, user id and port, letter case ignored; a dial site on init command,
// phone and the six line settings, so there a different user id updates the record instead of
// adding one. The change stays in memory even when the returned status is a failed save.
Status SiteLists::Remember(int kind, const SelectedSite& site, int* record) {
  uint16_t* n = Count(kind);
  if (!n) return Status::Ok();
  int unused = 0;
  if (!record) record = &unused;
  if (kind == kSiteLan) {
    const std::string host = Upper(site.host), id = Upper(site.userId);
    for (int i = 0; i < *n; ++i) {
      ClientLanInfo& r = lan_[static_cast<size_t>(i)];
      if (!r.host[0] || Upper(FieldText(r.host)) != host || Upper(FieldText(r.userId)) != id || r.port != site.port)
        continue;
      // The ids matched without regard to case, so this stores the spelling entered last.
      SetField(r.userId, site.userId);
      SetField(r.password, site.password);
      *record = i;
      return Save(kind);
    }
    // Tested only after the search, so a full list can still update a site it holds.
    if (*n >= kSiteSlots) return ListFull();
    ClientLanInfo& r = lan_[*n];
    r = ClientLanInfo{};
    r.port = site.port;
    SetField(r.host, site.host);
    SetField(r.userId, site.userId);
    SetField(r.password, site.password);
  } else {
    auto& list = *DialList(kind);
    // Cut to the length the field can store; otherwise a 12-character command would never equal
    // its stored 9 characters and each connect would add a record.
    const std::string init = site.initCommand.substr(0, kInitCommandMax);
    // The order must follow the first six fields of ClientDialInfo, since these bytes are compared
    // with and copied over the start of a record. The port is stored from 0, so COM3 becomes 2.
    const uint8_t bytes[6] = {static_cast<uint8_t>(site.comPort - 1), static_cast<uint8_t>(site.baud),
                              static_cast<uint8_t>(site.dataBits), static_cast<uint8_t>(site.stopBits),
                              static_cast<uint8_t>(site.parity), static_cast<uint8_t>(site.flow)};
    for (int i = 0; i < *n; ++i) {
      ClientDialInfo& r = list[static_cast<size_t>(i)];
      if (FieldText(r.initCommand) != init || FieldText(r.phone) != site.phone || std::memcmp(&r, bytes, 6) != 0)
        continue;
      SetField(r.userId, site.userId);
      SetField(r.password, site.password);
      *record = i;
      return Save(kind);
    }
    if (*n >= kSiteSlots) return ListFull();
    ClientDialInfo& r = list[*n];
    r = ClientDialInfo{};
    std::memcpy(&r, bytes, 6);
    SetField(r.userId, site.userId);
    SetField(r.password, site.password);
    SetField(r.initCommand, init);
    SetField(r.phone, site.phone);
  }
  *record = (*n)++;
  return Save(kind);
}

// True means the record is gone from memory; the result of the save is not reported. Later records
// move down, so indexes above the deleted one that a caller still holds are off by one.
bool SiteLists::Delete(int kind, int index) {
  uint16_t* n = Count(kind);
  if (!n || index < 0 || index >= *n) return false;
  const auto last = static_cast<size_t>(*n - 1);
  if (kind == kSiteLan) {
    // Deleting index 1 of 4 moves records 2 and 3 to slots 1 and 2, then slot 3 is cleared.
    // Copying forwards is right for this overlap, as the target starts before the source.
    std::copy(lan_.begin() + index + 1, lan_.begin() + *n, lan_.begin() + index);
    lan_[last] = ClientLanInfo{};
  } else {
    auto& list = *DialList(kind);
    std::copy(list.begin() + index + 1, list.begin() + *n, list.begin() + index);
    list[last] = ClientDialInfo{};
  }
  // Has to come before Save, which writes as many records as the count says.
  --*n;
  (void)Save(kind);
  return true;
}

bool SiteLists::Resolve(int kind, int index, const HostResolver& resolve, SelectedSite* site,
                        uint32_t* connKind) const {
  if (index < 0 || index >= count(kind)) return false;
  if (kind == kSiteLan) {
    const ClientLanInfo& r = lan_[static_cast<size_t>(index)];
    // Emptied first, so that a failed lookup cannot leave the host of an earlier site to connect
    // to.
    site->host.clear();
    const std::string host = FieldText(r.host);
    if (host.empty()) return false;
    // The first character alone decides: a digit means a dotted address, which is used as it
    // stands without a lookup.
    if (std::isdigit(static_cast<unsigned char>(host[0]))) {
      site->host = host;
    } else {
      // An empty resolver counts as a failed lookup.
      const std::optional<std::string> address = resolve ? resolve(host) : std::nullopt;
      if (!address) return false;
      site->host = *address;
    }
    site->port = r.port;
  } else {
    const ClientDialInfo& r = dial(kind, index);
    site->initCommand = FieldText(r.initCommand);
    site->phone = FieldText(r.phone);
    site->userId = FieldText(r.userId);
    site->password = FieldText(r.password);
    // Back to counting from 1: a stored 2 is COM3.
    site->comPort = r.comPort + 1u;
    site->baud = r.baud;
    site->dataBits = r.dataBits;
    site->parity = r.parity;
    site->stopBits = r.stopBits;
    site->flow = r.flow;
  }
  *connKind = static_cast<uint32_t>(kind);
  site->selected = 1;
  return true;
}

}  // namespace dvr::client
