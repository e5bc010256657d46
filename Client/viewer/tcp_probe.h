#pragma once
// Whether a TCP connection to a dotted IPv4 address and port opens within a
// time limit (4 seconds by default). No command of the viewer uses it yet.
#include <cstdint>
#include <string>

#include "base/status.h"

namespace dvr::client {

// Ok when the connection opened (it is closed again at once); otherwise the
// message the viewer shows: "Sock Create Error" or "IP <address> Connect Error".
Status ProbeTcpHost(const std::string& address, uint16_t port, int timeoutMs = 4000);

}  // namespace dvr::client
