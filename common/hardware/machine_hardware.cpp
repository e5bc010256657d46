#include "hardware/machine_hardware.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "pci_machine.h"
#include "hardware/simulated_machine.h"

namespace dvr::hardware {
namespace {

std::mutex g_mu;  // the installed machine
SimulatedMachine* g_machine = nullptr;

}  // namespace

void InstallMachineHardware() {
  std::lock_guard<std::mutex> g(g_mu);
  if (g_machine) return;
  const SimulatedSettings settings = SimulatedSettingsFromEnvironment();
  std::string error;
  auto scenario = LoadScenario(settings.scenarioFile, &error);
  if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  // Kept for the life of the process: device library objects that outlive
  // main still name these devices.
  g_machine = new SimulatedMachine(RealClock(), settings, std::move(scenario));
  g_machine->Install();
  // Registered after the real clock came to be, so it runs before the clock
  // goes at exit: the boards' clock thread must not outlive its clock.
  std::atexit([] {
    std::lock_guard<std::mutex> g(g_mu);
    g_machine->StopBoards();
  });
}

SimulatedMachine* InstalledMachine() {
  std::lock_guard<std::mutex> g(g_mu);
  return g_machine;
}

}  // namespace dvr::hardware
