// The simulated modem line as a program: two pseudo-terminals, the two ends
// of one line. Prints "A <path>", "B <path>" and "ready", then reports events
// one a line ("ring B", "connect", "nocarrier"). Commands on standard input,
// one a line: "drop" drops the carrier of the current call; "quit" or the end
// of input ends the program.
//
//   modem_sim [--rate BITS_PER_SECOND]     (56000 unless given)
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "base/unique_fd.h"
#include "modem_line_sim.h"

namespace {

using dvr::RealClock;
using dvr::UniqueFd;
using dvr::sim::ModemLineSim;

constexpr int kClosedPollMs = 10;  // a closed end is looked at this often for a new open

struct Port {
  UniqueFd master;
  std::string path;
};

bool MakePort(Port* p) {
  p->master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!p->master || ::grantpt(p->master.get()) != 0 || ::unlockpt(p->master.get()) != 0) return false;
  p->path = ::ptsname(p->master.get());
  return true;
}

// Whether the port's device side is open now (the master sees no hang-up).
bool PortOpen(const Port& p) {
  pollfd q{p.master.get(), 0, 0};
  return ::poll(&q, 1, 0) >= 0 && !(q.revents & POLLHUP);
}

// What an end wrote just before it closed its port still goes on the line
// (a refusal written right before the hang-up reaches the caller).
void Drain(const Port& p, int e, ModemLineSim& line, int64_t now) {
  uint8_t buf[4096];
  ssize_t n;
  while ((n = ::read(p.master.get(), buf, sizeof buf)) > 0) line.FromPort(e, buf, size_t(n), now);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  uint32_t rate = 56000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) {
      rate = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: modem_sim [--rate BITS_PER_SECOND]\n");
      return 2;
    }
  }
  if (rate < 10) rate = 10;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Port ports[2];
  for (Port& p : ports) {
    if (!MakePort(&p)) {
      std::fprintf(stderr, "modem_sim: no pseudo-terminal: %s\n", std::strerror(errno));
      return 1;
    }
  }
  ModemLineSim line(rate, [](const std::string& event) { std::printf("%s\n", event.c_str()); });
  std::printf("A %s\nB %s\nready\n", ports[0].path.c_str(), ports[1].path.c_str());

  std::string command;
  for (;;) {
    const int64_t now = RealClock().NowMs();
    bool open[2];
    for (int e = 0; e < 2; ++e) {
      open[e] = PortOpen(ports[e]);
      if (!open[e]) Drain(ports[e], e, line, now);
      line.SetPortOpen(e, open[e], now);
    }
    line.Advance(now);
    pollfd p[3] = {{0, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
    int timeout = line.NextWakeMs(now);
    for (int e = 0; e < 2; ++e) {
      if (!open[e]) {
        timeout = timeout < 0 ? kClosedPollMs : std::min(timeout, kClosedPollMs);
        continue;
      }
      p[1 + e].fd = ports[e].master.get();
      p[1 + e].events = short((line.WantsInput(e) ? POLLIN : 0) | (line.ToPort(e).empty() ? 0 : POLLOUT));
    }
    if (::poll(p, 3, timeout) < 0 && errno != EINTR) return 1;
    const int64_t after = RealClock().NowMs();
    // An end opened while we waited is seen before its partner's bytes are.
    for (int e = 0; e < 2; ++e) {
      const bool now_open = PortOpen(ports[e]);
      if (!now_open) Drain(ports[e], e, line, after);
      line.SetPortOpen(e, now_open, after);
    }
    if (p[0].revents & (POLLIN | POLLHUP)) {
      char buf[256];
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) return 0;
      command.append(buf, size_t(n));
      for (size_t nl; (nl = command.find('\n')) != std::string::npos;) {
        const std::string c = command.substr(0, nl);
        command.erase(0, nl + 1);
        if (c == "quit") return 0;
        if (c == "drop") line.Drop();
      }
    }
    for (int e = 0; e < 2; ++e) {
      if (p[1 + e].fd < 0) continue;
      if (p[1 + e].revents & POLLIN) {
        uint8_t buf[4096];
        const ssize_t n = ::read(ports[e].master.get(), buf, sizeof buf);
        if (n > 0) line.FromPort(e, buf, size_t(n), after);
      }
      std::string& out = line.ToPort(e);
      if (!out.empty()) {
        const ssize_t n = ::write(ports[e].master.get(), out.data(), out.size());
        if (n > 0) out.erase(0, size_t(n));
      }
    }
  }
}
