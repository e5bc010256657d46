/*
 * Turns the server's raw connection table into display rows and finds the IPv4 address to show for
 * this PC, along with the texts that depend on the language. HostAddressLine takes the host name
 * and passes it to HostAddress, which tries the resolver first, then the interface list, then
 * 127.0.0.1. Apart from those system queries, the functions keep no state.
 */
#include "connect_list.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "net/records.h"
#include "settings/text_field.h"

namespace dvr::console {

std::vector<ConnectionRow> ConnectionRows(std::span<const uint8_t> table) {
  std::vector<ConnectionRow> rows;
  // Division drops a partial record at the end, and the cap holds even if the table is longer than
  // kSlotCount records.
  const size_t records = std::min<size_t>(table.size() / sizeof(net::ConnListInfo), net::kSlotCount);
  for (size_t i = 0; i < records; ++i) {
    net::ConnListInfo rec;
    // Copying makes the table's alignment irrelevant, and the in-use test and both texts then read
    // the same copy.
    std::memcpy(&rec, table.data() + i * sizeof rec, sizeof rec);
    if (rec.in_use == 0) continue;
    char number[8];
    // Numbered by rows already added, not by slot: with only slots 0 and 2 in use, the rows are
    // "01" and "02".
    std::snprintf(number, sizeof number, "%02d", static_cast<int>(rows.size() + 1));
    rows.push_back({number, ReadText(rec.login_id), ReadText(rec.address)});
  }
  return rows;
}

namespace {

// The address must be an AF_INET one, since it is cast without a check: HostAddress asks the
// resolver for that family only, and InterfaceAddress tests it.
std::string Dotted(const sockaddr* a) {
  char text[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text)) return {};
  return text;
}

// This PC's first interface address that is up and not the loopback one.
std::string InterfaceAddress() {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return {};
  // Frees the list on every return below; Dotted's result is a string of its own, so it outlives
  // the list.
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> guard(all, ::freeifaddrs);
  // ifa_addr can be null for an interface without an address, so it is tested before its family is
  // read.
  for (const ifaddrs* i = all; i; i = i->ifa_next)
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK))
      return Dotted(i->ifa_addr);
  return {};
}

}  // namespace

std::string HostAddress(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(found, ::freeaddrinfo);
    const std::string text = Dotted(found->ai_addr);
    if (!text.empty()) return text;
  }
  const std::string own = InterfaceAddress();
  return own.empty() ? "127.0.0.1" : own;
}

Status HostAddressLine(std::string* line) {
  char host[261] = {};
  // The buffer starts zeroed and its last byte is withheld from gethostname, so even a cut-off
  // name stays terminated. On failure *line is left unchanged.
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return Status::Error("Server Computer Name ???");
  *line = "Server IP : " + HostAddress(host);
  return Status::Ok();
}

std::vector<ConnectListColumn> ConnectListColumns(int languageIndex) {
  // Index 6 has titles of its own; any other index gets the English ones. The texts are UTF-8.
  if (languageIndex == 6) return {{"Contagem", 60}, {"User ID", 90}, {"Endere\xc3\xa7o IP", -1}};
  return {{"Count", 40}, {"User ID", 90}, {"IP Address", -1}};
}

std::string ConnectListTitle(int languageIndex) {
  return languageIndex == 6 ? "Lista de conex\xc3\xa3o" : "Connection List";
}

std::string ServerNotRunningText(int languageIndex) {
  if (languageIndex == 3) return "\xe3\x82\xb5\xe3\x83\xbc\xe3\x83\x90\xe3\x83\xbc\xe3\x83\xbb\xe3\x83\x97\xe3\x83\xad"
                                 "\xe3\x82\xb0\xe3\x83\xa9\xe3\x83\xa0\xe3\x81\x8c\xe4\xbd\x9c\xe5\x8b\x95\xe3\x81\x97"
                                 "\xe3\x81\xa6\xe3\x81\x84\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x80\x82";
  return "Server Program isn't running";
}

}  // namespace dvr::console
