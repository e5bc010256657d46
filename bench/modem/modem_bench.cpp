// Live frames over the simulated dial-up line: the server's modem link sends
// frames as fast as the viewer's acknowledgements let it, a test caller
// takes them. The figure is the payload carried per second against what the
// line itself carries per second (bit rate / 10), in the same run; each of
// three rounds sends `frames` frames over the same call and prints its
// figures, then the median of the rounds follows.
//
//   modem_bench [rate] [frames per round] [frame bytes]     (56000, 6, 8000)
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>

#include "base/clock.h"
#include "drives/test_root.h"
#include "figure.h"
#include "modem/modem_sim_process.h"
#include "modem_caller.h"
#include "modem_link.h"
#include "net/modem_words.h"
#include "profile/profile_file.h"

using namespace dvr;
using namespace dvr::server;

namespace {

// Pumps until `done` holds or 120 s pass.
template <typename Done, typename Pump>
bool Until(Done done, Pump pump) {
  const int64_t deadline = RealClock().NowMs() + 120000;
  while (!done()) {
    if (RealClock().NowMs() > deadline) return false;
    pump();
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t rate = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 56000;
  const size_t frames = argc > 2 ? std::max<size_t>(1, std::strtoul(argv[2], nullptr, 10)) : 6;
  const size_t bytes = argc > 3 ? size_t(std::strtoul(argv[3], nullptr, 10)) : 8000;

  testing::ScopedMachineRoot root;
  sim::ModemSimProcess modem(rate);
  std::string error;
  if (!modem.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  (void)ProfileFile(root.path() / "ports.ini").WriteString("Ports", "COM1", modem.end_b());

  std::mutex mutex;
  std::deque<ModemEvent> events;
  CModemLink link([&](const ModemEvent& e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
  });
  // The server's side as its UI thread runs it: every login is accepted.
  const auto serve = [&] {
    std::deque<ModemEvent> now;
    {
      std::lock_guard lock(mutex);
      now.swap(events);
    }
    for (const auto& e : now)
      if (e.kind == ModemEventKind::kLogin) link.AnswerLogin(e.call, true);
  };
  const Status opened = link.Open({0, 10, 4, 0, 2, 0, "ATZ"});
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.message().c_str());
    return 1;
  }
  server::test::ModemCaller caller;
  if (!caller.Open(modem.end_a())) return 1;
  caller.Say("ATDT 1\r\n");
  const auto pump = [&] {
    serve();
    caller.Poll(1);
  };
  if (!Until([&] { return caller.Heard(net::kWordConnect) && link.State().carrier; }, pump)) return 1;
  caller.Send(net::LoginFrame("bench", "bench"));
  if (!Until([&] { return !caller.done.empty(); }, pump)) return 1;
  caller.Clear();
  caller.Send(net::ViewerFrame(net::ModemKind::kLive));

  // Compressed pictures look like noise to the escaping: random bytes.
  std::mt19937 rng(1);
  auto payload = std::make_shared<std::vector<uint8_t>>(bytes);
  for (auto& b : *payload) b = uint8_t(rng());
  net::ModemFrame header = net::MakeModemFrame(net::ModemKind::kVideoHeader);
  const double line = rate / 10.0;
  bench::Rounds figures;
  for (int round = 0; round < 3; ++round, figures.NextRound()) {
    const size_t before = caller.done.size();
    size_t sent = 0;
    int64_t start = -1;
    if (!Until([&] { return caller.done.size() >= before + frames; }, [&] {
          pump();
          if (sent < frames && link.SendFrame(header, payload, ModemRequire::kLive)) {
            if (start < 0) start = RealClock().NowMs();
            ++sent;
          }
        }))
      return 1;
    const double seconds = (RealClock().NowMs() - start) / 1000.0;
    const double carried = double(frames * bytes) / seconds;
    figures.Add("payload bytes per second", carried, "no aim", 0);
    figures.Add("line bytes per second", line, "no aim", 0);
    figures.Add("payload / line rate", carried / line, "aim above 0.5");
  }
  figures.PrintMedians();
  return caller.broken == 0 ? 0 : 1;
}
