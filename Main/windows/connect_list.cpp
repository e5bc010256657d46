#include "connect_list.h"

#include <arpa/inet.h>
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
  const size_t records = std::min<size_t>(table.size() / sizeof(net::ConnListInfo), net::kSlotCount);
  for (size_t i = 0; i < records; ++i) {
    net::ConnListInfo rec;
    std::memcpy(&rec, table.data() + i * sizeof rec, sizeof rec);
    if (rec.in_use == 0) continue;
    char number[8];
    std::snprintf(number, sizeof number, "%02d", static_cast<int>(rows.size() + 1));
    rows.push_back({number, ReadText(rec.login_id), ReadText(rec.address)});
  }
  return rows;
}

Status HostAddressLine(std::string* line) {
  char host[261] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return Status::Error("Server Computer Name ???");
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return Status::Error("Server Computer Name ???");
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(found, ::freeaddrinfo);
  char text[INET_ADDRSTRLEN] = {};
  auto* in = reinterpret_cast<sockaddr_in*>(found->ai_addr);
  if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return Status::Error("Server Computer Name ???");
  *line = std::string("Server IP : ") + text;
  return Status::Ok();
}

std::vector<ConnectListColumn> ConnectListColumns(int languageIndex) {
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
