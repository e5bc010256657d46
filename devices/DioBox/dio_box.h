#pragma once
// The USB digital I/O box: 16 inputs, 16 outputs, beeper, watchdog, battery
// clock and a serial pass-through, one 64-byte packet at a time through the
// general-purpose USB driver. A 50 ms timer thread keeps a copy of the box's
// status packet and kicks the watchdog, so the getters never touch the device.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "DioBox/ezusb_driver.h"
#include "base/clock.h"
#include "base/systemtime.h"

namespace dvr::dio {

// Library result codes besides 0 and the Windows error codes.
inline constexpr uint32_t kNoBox = 20000;
inline constexpr uint32_t kBadHeader = 20001;
inline constexpr uint32_t kSerialNotSetUp = 20002;
inline constexpr uint32_t kBadSerialSetup = 20003;
inline constexpr uint32_t kSerialLengthMismatch = 20004;
inline constexpr uint32_t kBadClock = 20005;
inline constexpr uint32_t kNoSerialData = 20006;

inline constexpr uint32_t kPacketSize = 64;
inline constexpr uint32_t kSerialDataOffset = 25;
// The serial data field runs from byte 25 to the end of the packet.
inline constexpr uint32_t kMaxSerialLength = kPacketSize - kSerialDataOffset;
inline constexpr int64_t kTimerPeriodMs = 50;

class DioBox {
 public:
  DioBox(EzUsbDriver& driver, Clock& clock);
  ~DioBox();  // stops the timer and closes the handle without the end command
  DioBox(const DioBox&) = delete;
  DioBox& operator=(const DioBox&) = delete;

  uint32_t Open();
  uint32_t Close();
  bool IsOpen() const;
  uint32_t ReadDataFromUSB(uint32_t pipe, uint32_t length);
  uint32_t WriteDataToUSB(uint32_t pipe, const uint8_t* packet, uint32_t length);
  uint32_t SetDOStatus(uint16_t outputs);
  uint16_t GetDIStatus() const;
  uint32_t SetBeepStatus(uint32_t on);
  bool GetBeepStatus() const;
  uint32_t SetWatchDogStatus(uint32_t on);
  bool GetWatchDogStatus() const;
  uint32_t SetTimer(const SYSTEMTIME* time);
  void GetTimer(SYSTEMTIME* time) const;
  uint32_t InitRSSetup(uint32_t first, uint32_t second, uint32_t tx_length, uint32_t rx_length);
  uint32_t SendTX(const uint8_t* data, uint32_t length);
  uint32_t ReceiveRX(uint8_t* data, uint32_t length);

  // Timer ticks since construction (never reset by open or close).
  uint32_t Ticks() const { return ticks_.load(); }

 private:
  using Packet = std::array<uint8_t, kPacketSize>;
  static Packet NewPacket();
  uint32_t ReadLocked(uint32_t pipe, uint32_t length);
  uint32_t WriteLocked(uint32_t pipe, const uint8_t* packet, uint32_t length);
  uint32_t SendSwitch(size_t byte, uint32_t on);
  void StartTimer();
  void StopTimer();
  void TimerLoop(int64_t first_tick_ms);

  EzUsbDriver& driver_;
  Clock& clock_;

  // Lock order: timer_mu_ is never held while taking mu_, and the reverse.
  mutable std::mutex mu_;  // the device handle, the kept status and the serial lengths
  std::unique_ptr<EzUsbDevice> device_;
  uint16_t inputs_ = 0;
  uint16_t outputs_ = 0;
  bool beeper_ = false;
  bool watchdog_ = false;
  uint8_t tx_length_ = 0;
  uint8_t rx_length_ = 0;
  SYSTEMTIME box_time_{};
  Packet status_{};

  std::atomic<uint32_t> ticks_{0};
  std::mutex timer_mu_;  // the timer thread and its stop flag
  std::condition_variable timer_cv_;
  bool timer_stop_ = false;
  std::thread timer_;
};

}  // namespace dvr::dio
