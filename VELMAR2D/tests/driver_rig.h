/*
 * Brings a board up through the driver's own control codes: map the block, describe the chips in
 * it, then open the register windows. Later calls put their arguments in the block and read the
 * result back from it. Time moves only when a test advances the clock.
 */
#pragma once
// A driver on one simulated board, with the block at hand, for the tests.
#include <memory>
#include <vector>

#include "board_ids.h"
#include "driver.h"
#include "fpga_image.h"
#include "pci_machine.h"

namespace velmar2d::testing {

struct DriverRig {
  // With map false, b stays null, so Ctl() and LoadFpga() must not be used.
  explicit DriverRig(uint32_t model, bool map = true)
      : info(*FindModel(model)), machine(clock, {model}, scenario), driver(machine) {
    if (!map) return;
    uint32_t address = 0;
    driver.DeviceIoControl(kMapBlock, nullptr, 0, &address, 4);
    b = driver.MapBlock(address);
    b->set_u8(off::kBoardType, info.driver_type);
    for (uint32_t i = 0; i < info.bridges; ++i) {
      // Entries are 8 bytes: bridge 1 has its interrupt line at byte 11 and its base address at
      // 12.
      b->set_u8(off::kChipEntries + 8 * i + 3, static_cast<uint8_t>(machine.ConfigRead(1, i, 0x3C)));
      b->set_u32(off::kChipEntries + 8 * i + 4, machine.ConfigRead(1, i, 0x10));
    }
    b->set_u8(off::kChipEntries, info.irq_chips);
    driver.DeviceIoControl(kSetRegisterWindows, nullptr, 0, nullptr, 0);
  }
  uint32_t Ctl(uint32_t code, uint8_t sub = 0, uint8_t unit = 0, uint16_t reg = 0, uint32_t value = 0) {
    b->set_u8(off::kSubOp, sub);
    b->set_u8(off::kUnit, unit);
    b->set_u16(off::kRegister, reg);
    b->set_u32(off::kValue, value);
    driver.DeviceIoControl(code, nullptr, 0, nullptr, 0);
    // A code that writes no result leaves the previous one here.
    return b->u32(off::kResult);
  }
  uint32_t LoadFpga(const std::vector<uint8_t>& image, uint32_t length) {
    b->set_u8(off::kSubOp, 4);
    b->set_u32(off::kFpgaLength, length);
    // Neither 0 nor 1, so an untouched result shows.
    b->set_u32(off::kResult, 0xEE);
    driver.DeviceIoControl(kFpgaLoad, image.data(), static_cast<uint32_t>(image.size()), nullptr, 0);
    return b->u32(off::kResult);
  }
  bool Configure() {
    const auto image = BuildFpgaImage(info.model);
    return LoadFpga(image, static_cast<uint32_t>(image.size())) == 1;
  }
  void Run(int64_t ms, int64_t step = 4) {
    // Rounds up to whole steps: 6 ms at the default step advances 8.
    for (int64_t t = 0; t < ms; t += step) {
      clock.Advance(step);
      machine.SyncWithClock();
    }
  }
  bool Logged(const std::string& text) {
    for (const auto& line : machine.DebugLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Declaration order matters: machine is built from clock and scenario, driver from machine.
  ModelInfo info;
  dvr::VirtualClock clock;
  std::shared_ptr<dvr::sim::Scenario> scenario = std::make_shared<dvr::sim::Scenario>();
  dvr::sim::PciMachine machine;
  Driver driver;
  SharedBlock* b = nullptr;
};

}  // namespace velmar2d::testing
