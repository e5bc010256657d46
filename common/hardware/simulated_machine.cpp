/*
 * Builds a set of simulated devices from settings and hooks them into the device libraries. The
 * environment gives the settings, LoadScenario gives the scenario, and the constructor makes the
 * devices on one shared clock and scenario, leaving out the capture boards, which pci() makes on
 * its first call. Install then hands the libraries raw pointers to drivers this object owns, so it
 * has to stay alive while installed. The destructor keeps that rule by taking the hooks out before
 * it stops the boards.
 */
#include "hardware/simulated_machine.h"

#include <cstdlib>
#include <sstream>

#include "DioBox/diobox_exports.h"
#include "VelMaR2D.h"
#include "VelMaRDLL/zep_exports.h"
#include "adc16lib/adda_exports.h"
#include "adda/adda_card.h"
#include "board/director_factory.h"
#include "diobox/diobox_firmware.h"
#include "hardware/machine_hardware.h"
#include "overlay/overlay_board.h"
#include "pci_machine.h"
#include "device/go7007_driver.h"
#include "usb_capture_box.h"

namespace dvr::hardware {
namespace {

std::string Environment(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

// Matching is exact and nothing is trimmed, so a space after a comma becomes part of the name. A
// model named twice is kept twice, as two boards.
std::vector<uint32_t> BoardModelsNamed(std::string_view names) {
  std::vector<uint32_t> models;
  std::stringstream list{std::string(names)};
  std::string name;
  while (std::getline(list, name, ',')) {
    for (const velmar2d::ModelInfo& m : velmar2d::kModels) {
      if (name == m.name) models.push_back(m.model);
    }
  }
  return models;
}

SimulatedSettings SimulatedSettingsFromEnvironment() {
  SimulatedSettings s;
  const std::string boards = Environment("DVR_SIM_PCI_BOARDS");
  // Unset and empty look alike here and both give the default board, while a list of unknown names
  // only gives no board at all.
  s.pciBoards = BoardModelsNamed(boards.empty() ? "TORVA100" : boards);
  s.tvOut = Environment("DVR_SIM_TVOUT") == "1";
  s.usbBox = Environment("DVR_SIM_USB_BOX") == "1";
  s.addaPlayback = Environment("DVR_SIM_ADDA_PLAYBACK");
  s.scenarioFile = Environment("DVR_SCENARIO");
  return s;
}

std::shared_ptr<sim::Scenario> LoadScenario(const std::string& path, std::string* error) {
  auto scenario = std::make_shared<sim::Scenario>();
  if (path.empty()) return scenario;
  if (Status s = scenario->Load(path); !s.ok()) {
    if (error) *error = s.message();
    // A fresh scenario, so that nothing a failed Load may have kept from earlier lines gets
    // through.
    return std::make_shared<sim::Scenario>();
  }
  return scenario;
}

SimulatedMachine::SimulatedMachine(Clock& clock, const SimulatedSettings& settings,
                                   std::shared_ptr<sim::Scenario> scenario)
    : clock_(clock),
      pci_boards_(settings.pciBoards),
      scenario_(scenario ? std::move(scenario) : std::make_shared<sim::Scenario>()) {
  // Without the board its driver still opens; search and detail find nothing.
  if (settings.tvOut) overlay_ = std::make_shared<sim::OverlayBoard>(clock, scenario_);
  zep_ = std::make_unique<sim::SimZepDriver>(overlay_);
  dio_ = std::make_shared<sim::DioBoxFirmware>(clock, scenario_);
  ezusb_ = std::make_unique<sim::SimEzUsbDriver>(dio_);
  adda_ = std::make_shared<sim::AddaCard>(clock, scenario_);
  // Playback on the card can be kept for listening.
  if (!settings.addaPlayback.empty()) {
    // The files are adda-dac0.wav to adda-dac15.wav; the folder is not created here.
    for (int c = 0; c < 16; ++c)
      adda_->SetPlaybackSink(c, settings.addaPlayback + "/adda-dac" + std::to_string(c) + ".wav");
  }
  adda_driver_ = std::make_unique<sim::SimAddaDriver>(std::vector<std::shared_ptr<sim::AddaCard>>{adda_});
  if (settings.usbBox) usb_box_ = std::make_unique<sim::UsbCaptureBox>(clock, scenario_);
}

SimulatedMachine::~SimulatedMachine() {
  // The hooks go first, because the libraries hold pointers to members that are about to be
  // destroyed.
  Uninstall();
  StopBoards();
}

std::shared_ptr<sim::PciMachine> SimulatedMachine::pci() {
  // The lock keeps two threads that look at the same time from powering on two sets of boards.
  std::lock_guard<std::mutex> g(pci_mu_);
  // The scenario's time starts with the first of its devices to look at it.
  if (!pci_) pci_ = std::make_shared<sim::PciMachine>(clock_, pci_boards_, scenario_);
  return pci_;
}

void SimulatedMachine::StopBoards() {
  std::lock_guard<std::mutex> g(pci_mu_);
  // The pointer is kept, so a later pci() returns these stopped boards and does not start new
  // ones.
  if (pci_) pci_->Stop();
}

void SimulatedMachine::Install() {
  // A callable is passed, not the boards, so powering them on is left to its first call.
  velmar2d_userlib::UseDriverPlatform([this] { return pci(); });
  zep::UseZepDriver(zep_.get());
  dio::UseEzUsbDriver(ezusb_.get());
  adda::UseAddaDriver(adda_driver_.get());
  usb::UseGo7007Driver(usb_box_.get());
  board::UseBoardBackend(MakeDeviceBackend);
  installed_ = true;
}

void SimulatedMachine::Uninstall() {
  // A machine that was never installed must not clear hooks another one has set.
  if (!installed_) return;
  velmar2d_userlib::UseDriverPlatform(nullptr);
  zep::UseZepDriver(nullptr);
  dio::UseEzUsbDriver(nullptr);
  adda::UseAddaDriver(nullptr);
  usb::UseGo7007Driver(nullptr);
  board::UseBoardBackend(nullptr);
  installed_ = false;
}

}  // namespace dvr::hardware
