#pragma once
// Loopback ports for a test's server.
#include <cstdint>
#include <functional>
#include <string>

namespace dvr::testing {

// A port P with P and P + 1 free on the loopback address, or 0. It is taken
// below the system's range of outgoing ports: a port the kernel handed out
// only for the moment of the check would soon be another connection's own
// end, and the test's server would then find it in use. The pair stays
// claimed by this process (a name bound in the abstract socket namespace)
// until it ends or has claimed many more: tests running at once in other
// processes are never handed the same pair.
uint32_t FreePortPair();

// What starting a listener on a port pair came to.
enum class PortStart { kStarted, kTaken, kFailed };

// Starts a listener by `start` on a free pair (`picked`, one chosen before,
// first when not 0). Another process may still bind a port between the
// choice and the start; when `start` says a port was taken, another pair is
// tried. The pair's first port, or 0.
uint32_t StartOnFreePortPair(const std::function<PortStart(uint32_t port)>& start, uint32_t picked = 0);

// Whether a failure's text says the address was in use.
bool PortTaken(const std::string& message);

}  // namespace dvr::testing
