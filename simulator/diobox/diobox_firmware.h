#pragma once
// The USB digital I/O box as its firmware sees the world: 64-byte command
// packets in on pipe 1, the status packet out on pipe 0. Sixteen inputs follow
// the scenario's sensors; outputs, beeper, watchdog, battery clock and the
// serial pass-through keep the state the commands give them.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DioBox/ezusb_driver.h"
#include "base/clock.h"
#include "base/systemtime.h"
#include "scenario/scenario.h"

namespace dvr::sim {

using DioPacket = std::array<uint8_t, 64>;

class DioBoxFirmware {
 public:
  // A watchdog that goes this long without a kick fires (it would reset the computer).
  static constexpr int64_t kWatchdogTimeoutMs = 5000;

  DioBoxFirmware(Clock& clock, std::shared_ptr<Scenario> scenario);

  // One packet from the host. False (and nothing changes) for a packet that is
  // not 64 bytes or lacks the 0xAA 0x55 header.
  bool Command(const uint8_t* data, size_t length);
  // The status packet the box sends now.
  DioPacket Status();

  // False while the scenario fault "diobox_absent" is active: the box is
  // unplugged, opens fail and open handles stop answering.
  bool Present();

  // What the host has done to the box.
  std::vector<DioPacket> Received() const;
  uint16_t Outputs() const;
  bool Beeper() const;
  bool WatchdogEnabled() const;
  int WatchdogKicks() const;
  int WatchdogFired() const;
  bool Closed() const;  // the host sent its end command
  SYSTEMTIME BoxTime() const;
  std::vector<uint8_t> SerialSent() const;
  // First value, second value, transmit length, receive length of the last set-up.
  std::array<uint8_t, 4> SerialSetup() const;

  // Test controls: fixed inputs instead of the scenario, serial data waiting
  // for the host, and a packet to send instead of the next status.
  void SetInputs(std::optional<uint16_t> inputs);
  void QueueSerialReceive(std::vector<uint8_t> data);
  void InjectStatus(const DioPacket& packet);

 private:
  void CheckWatchdogLocked();
  bool SetClockLocked(const uint8_t* p);
  int64_t BoxUnixMsLocked() const;

  Clock& clock_;
  std::shared_ptr<Scenario> scenario_;
  mutable std::mutex mu_;
  std::vector<DioPacket> received_;
  uint16_t outputs_ = 0;
  bool beeper_ = false;
  bool watchdog_ = false;
  int64_t last_kick_ms_ = 0;
  int kicks_ = 0;
  int fired_ = 0;
  bool closed_ = false;
  int64_t clock_offset_ms_;  // box wall time = offset + monotonic now
  std::optional<uint16_t> inputs_;
  std::vector<uint8_t> serial_sent_;
  std::vector<uint8_t> serial_waiting_;
  std::array<uint8_t, 4> serial_setup_{};
  std::vector<DioPacket> injected_;
};

// The driver side: one box answering to "\\.\Ezusb-<index>", or none.
class SimEzUsbDriver final : public dio::EzUsbDriver {
 public:
  explicit SimEzUsbDriver(std::shared_ptr<DioBoxFirmware> box, int index = 0);
  uint32_t Open(std::string_view name, std::unique_ptr<dio::EzUsbDevice>* device) override;

  int Opens() const;
  std::shared_ptr<DioBoxFirmware> Box() const { return box_; }

 private:
  std::shared_ptr<DioBoxFirmware> box_;
  int index_;
  std::atomic<int> opens_{0};
};

}  // namespace dvr::sim
