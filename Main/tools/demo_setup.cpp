// Prepares a demo machine root (DVR_ROOT) for the recorder on the simulated
// board: two recording drives, sixteen cameras recording around the clock,
// the network server on, sound on two cameras from the simulated audio board
// (with a scenario file that gives them a tone and noise). With --usb-box,
// the machine of the USB capture box instead: its two data files in the
// Windows folder and one camera at 30 frames a second in a single pane
// (run with DVR_SIM_USB_BOX=1).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "box_files.h"
#include "demo_machine.h"
#include "drives/drive_map.h"

int main(int argc, char** argv) {
  dvr::tools::DemoOptions o;
  bool usbBox = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--layout=", 0) == 0) o.liveLayout = std::atoi(a.c_str() + 9) % 9;
    else if (a.rfind("--cameras=", 0) == 0) o.cameras = std::atoi(a.c_str() + 10);
    else if (a == "--no-server") o.server = false;
    else if (a == "--usb-box") usbBox = true;
    else {
      std::fprintf(stderr, "usage: %s [--layout=0-8] [--cameras=1-16] [--no-server] [--usb-box]\n", argv[0]);
      return 2;
    }
  }
  if (usbBox) {
    o.cameras = 1;
    o.captureRate = 30;
    o.liveLayout = 0;
    o.audioCameras = {};
  }
  dvr::Status s = dvr::tools::PrepareDemoMachine(o);
  if (s.ok() && usbBox) s = dvr::sim::WriteUsbBoxFiles(dvr::WindowsFolder());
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
