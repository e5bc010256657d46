#pragma once
// The connection list: the viewers logged in to the network server, read from
// the table the server writes into the shared memory, and this PC's address.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/status.h"

namespace dvr::console {

struct ConnectionRow {
  std::string number;   // "01", "02", ... counting only records in use
  std::string loginId;
  std::string address;
};

// Rows of the records in use. Only whole records inside `table` are read, and
// every text is read within its field even when it has no terminator.
std::vector<ConnectionRow> ConnectionRows(std::span<const uint8_t> table);

// The first IPv4 address of `host` as dotted text. A name no hosts file or
// name service knows (this PC's own name on a machine set up without one)
// gives the address of this PC's first interface that is up, not the loopback
// one (the loopback address when there is none), as this PC's own name always
// resolves to its addresses.
std::string HostAddress(const std::string& host);

// "Server IP : <first address of this host>", or the message to show.
Status HostAddressLine(std::string* line);

struct ConnectListColumn {
  const char* title;
  int width;  // -1: the rest of the client width
};
std::vector<ConnectListColumn> ConnectListColumns(int languageIndex);
std::string ConnectListTitle(int languageIndex);
std::string ServerNotRunningText(int languageIndex);

}  // namespace dvr::console
