#pragma once
// Loopback ports for a test's server.
#include <cstdint>

namespace dvr::testing {

// A port P with P and P + 1 free on the loopback address, or 0. It is taken
// below the system's range of outgoing ports: a port the kernel handed out
// only for the moment of the check would soon be another connection's own
// end, and the test's server would then find it in use.
uint32_t FreePortPair();

}  // namespace dvr::testing
