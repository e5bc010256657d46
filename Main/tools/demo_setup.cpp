// Prepares a demo machine root (DVR_ROOT) for the recorder on the simulated
// board: two recording drives, sixteen cameras recording around the clock,
// the network server on, sound on two cameras from the simulated audio board
// (with a scenario file that gives them a tone and noise).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "demo_machine.h"
#include "drives/drive_map.h"

int main(int argc, char** argv) {
  dvr::tools::DemoOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--layout=", 0) == 0) o.liveLayout = std::atoi(a.c_str() + 9) % 9;
    else if (a.rfind("--cameras=", 0) == 0) o.cameras = std::atoi(a.c_str() + 10);
    else if (a == "--no-server") o.server = false;
    else {
      std::fprintf(stderr, "usage: %s [--layout=0-8] [--cameras=1-16] [--no-server]\n", argv[0]);
      return 2;
    }
  }
  const dvr::Status s = dvr::tools::PrepareDemoMachine(o);
  if (!s.ok()) {
    std::fprintf(stderr, "The demo machine could not be prepared: %s\n", s.message().c_str());
    return 1;
  }
  {
    std::ofstream f(dvr::tools::DemoScenarioPath(), std::ios::binary | std::ios::trunc);
    f << dvr::tools::DemoScenario(o);
    if (!f.flush()) {
      std::fprintf(stderr, "The demo scenario could not be written: %s\n", dvr::tools::DemoScenarioPath().c_str());
      return 1;
    }
  }
  std::printf("Demo machine root ready: %s\n", dvr::MachineRoot().c_str());
  return 0;
}
