#pragma once
// The simulated devices of a machine without capture hardware of its own:
// the PCI capture boards, the overlay and TV-out board, the USB digital I/O
// box and the A/D-D/A card, all following one scenario. Installed, the device
// libraries and the board layer work on them exactly as on real devices.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace dvr::sim {
class AddaCard;
class DioBoxFirmware;
class OverlayBoard;
class PciMachine;
class Scenario;
class SimAddaDriver;
class SimEzUsbDriver;
class SimZepDriver;
class UsbCaptureBox;
}  // namespace dvr::sim

namespace dvr::hardware {

// What the simulated machine is fitted with: the simulated-hardware settings.
struct SimulatedSettings {
  std::vector<uint32_t> pciBoards;  // capture board models in slot order
  bool tvOut = false;               // the overlay and TV-out board is fitted
  bool usbBox = false;              // the USB capture box is plugged in
  std::string addaPlayback;         // folder that keeps the card's playback, or empty
  std::string scenarioFile;         // scenario of cameras, sensors and sound, or empty
};

// The settings from the environment: DVR_SIM_PCI_BOARDS (comma-separated
// model names, default "TORVA100"), DVR_SIM_TVOUT ("1" fits the board),
// DVR_SIM_ADDA_PLAYBACK and DVR_SCENARIO.
SimulatedSettings SimulatedSettingsFromEnvironment();
// Board models named in a comma-separated list; unknown names are skipped.
std::vector<uint32_t> BoardModelsNamed(std::string_view names);
// The scenario in `path` (empty path: an empty scenario). A file that cannot
// be read or parsed gives an empty scenario and its message in `error`.
std::shared_ptr<sim::Scenario> LoadScenario(const std::string& path, std::string* error);

class SimulatedMachine {
 public:
  SimulatedMachine(Clock& clock, const SimulatedSettings& settings, std::shared_ptr<sim::Scenario> scenario);
  ~SimulatedMachine();  // uninstalls when installed and stops the capture boards
  SimulatedMachine(const SimulatedMachine&) = delete;
  SimulatedMachine& operator=(const SimulatedMachine&) = delete;

  // The capture board, overlay board, I/O box and A/D-D/A card libraries
  // reach these devices, and the board layer works over those libraries.
  void Install();
  // Back to a machine without the devices (handles already open keep theirs).
  void Uninstall();

  // Stops the capture boards' clock: nothing runs on it afterwards.
  void StopBoards();

  sim::Scenario& scenario() { return *scenario_; }
  // The capture boards, powered on at first use (the capture board library's
  // first search), as a machine's boards start when the program first looks.
  std::shared_ptr<sim::PciMachine> pci();
  const std::shared_ptr<sim::OverlayBoard>& overlayBoard() const { return overlay_; }  // null when not fitted
  sim::DioBoxFirmware& dioBox() { return *dio_; }
  sim::AddaCard& addaCard() { return *adda_; }
  sim::UsbCaptureBox* usbBox() { return usb_box_.get(); }  // null when not plugged in

 private:
  Clock& clock_;
  std::vector<uint32_t> pci_boards_;
  std::shared_ptr<sim::Scenario> scenario_;
  std::mutex pci_mu_;  // the capture boards, once powered on
  std::shared_ptr<sim::PciMachine> pci_;
  std::shared_ptr<sim::OverlayBoard> overlay_;
  std::unique_ptr<sim::SimZepDriver> zep_;
  std::shared_ptr<sim::DioBoxFirmware> dio_;
  std::unique_ptr<sim::SimEzUsbDriver> ezusb_;
  std::shared_ptr<sim::AddaCard> adda_;
  std::unique_ptr<sim::SimAddaDriver> adda_driver_;
  std::unique_ptr<sim::UsbCaptureBox> usb_box_;
  bool installed_ = false;
};

}  // namespace dvr::hardware
