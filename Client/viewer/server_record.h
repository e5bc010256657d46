#pragma once
// What the viewer keeps of one server besides its sockets: the cameras it
// asks for and the ones the connect put into panes, the pictures the LAN site
// dialog waits for, and the names the server sent.
#include <array>
#include <cstdint>
#include <string>

#include "net/records.h"

namespace dvr::client {

struct ServerRecord {
  ServerRecord();

  std::string host;
  uint32_t port = 0;
  int index = 0;
  uint32_t requestedMask = 0xFFFF;  // bit c: camera c is asked for
  uint32_t assignedMask = 0;        // bit c: the connect put camera c into a pane
  std::array<uint32_t, 16> pictureWanted{};
  net::ServerNameInfo names{};
  // The connections are open (the sockets live in the engine).
  bool imageOpen = false;
  bool audioOpen = false;
  // The login this connection sends, taken from the site at connect time.
  std::string userId, password;
};

}  // namespace dvr::client
