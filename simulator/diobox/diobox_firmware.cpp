/*
 * Plays the box's side of the USB pipes: Command decodes one 64-byte host packet into stored
 * state, and Status encodes that state, the inputs and the box clock into the packet sent back.
 * Test calls fix inputs, queue serial bytes or inject packets for Status to pick up, and the
 * getters read back what the host did. The state they share sits under one mutex, and helpers
 * ending in Locked expect the caller to hold it. No timer runs: a watchdog timeout is noticed only
 * when the next valid Command or Status arrives.
 */
#include "diobox/diobox_firmware.h"

#include <algorithm>
#include <cstring>

namespace dvr::sim {
namespace {

// Tens go in the high nibble, units in the low: 59 becomes 0x59. Works for 0 to 99 only, hence the
// year modulo 100 in Status.
uint8_t ToBcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }

// -1 for a byte that is not two decimal digits.
int FromBcd(uint8_t b) {
  int hi = b >> 4, lo = b & 0xF;
  return (hi > 9 || lo > 9) ? -1 : hi * 10 + lo;
}

constexpr uint8_t kOn = 0x80;
constexpr uint8_t kOff = 0x08;
constexpr size_t kSerialData = 25;

}  // namespace

DioBoxFirmware::DioBoxFirmware(Clock& clock, std::shared_ptr<Scenario> scenario)
    : clock_(clock), scenario_(std::move(scenario)) {
  // Local time is converted as if it were UTC; BoxTime and Status convert back the same way, so
  // local wall time comes out.
  int64_t wall = UnixMsFromSystemTime(clock_.LocalTime());
  clock_offset_ms_ = wall - clock_.NowMs();
}

bool DioBoxFirmware::Present() {
  return !scenario_ || !scenario_->FaultActive("diobox_absent", scenario_->Elapsed(clock_));
}

bool DioBoxFirmware::Command(const uint8_t* p, size_t length) {
  if (p == nullptr || length != 64 || p[0] != 0xAA || p[1] != 0x55) return false;
  std::lock_guard<std::mutex> g(mu_);
  // Runs before decoding, so a kick that comes too late counts as a firing and not as a kick.
  CheckWatchdogLocked();
  DioPacket packet;
  std::memcpy(packet.data(), p, 64);
  received_.push_back(packet);

  // The end command occupies the bytes of the 'u', 'w' and 'H' flags, so it returns before they
  // are read. The next valid packet of another kind clears closed_ again.
  if (p[2] == 'E' && p[3] == 'N' && p[4] == 'D') {
    closed_ = true;
    return true;
  }
  closed_ = false;
  if (p[2] == 'u') outputs_ = uint16_t(p[17] << 8 | p[18]);
  if (p[3] == 'w') SetClockLocked(p);
  if (p[4] == 'H') {
    serial_setup_ = {p[5], p[7], p[6], p[23]};
  }
  // A byte that is neither kOn nor kOff leaves the beeper as it was.
  if (p[19] == kOn) beeper_ = true;
  if (p[19] == kOff) beeper_ = false;
  // Comes after the set-up above, so a packet with both 'H' and 'D' is measured by its own length.
  // At most 39 bytes (64 - 25) are taken; before any set-up the length is 0.
  if (p[20] == 'D') {
    // The data field runs to the end of the packet; the set-up transmit length says how much counts.
    size_t n = std::min<size_t>(serial_setup_[2], 64 - kSerialData);
    serial_sent_.insert(serial_sent_.end(), p + kSerialData, p + kSerialData + n);
  }
  if (p[21] == 0xAA && watchdog_) {
    ++kicks_;
    last_kick_ms_ = clock_.NowMs();
  }
  // The host's acknowledgement: only now do the bytes that Status showed leave the queue. With 50
  // waiting, the first removes 39 and the second 11.
  if (p[22] == kOff && !serial_waiting_.empty()) {
    size_t n = std::min<size_t>(serial_waiting_.size(), 64 - kSerialData);
    serial_waiting_.erase(serial_waiting_.begin(), serial_waiting_.begin() + n);
  }
  // Only the change from off to on starts the timer; repeating kOn does not postpone the timeout,
  // a kick must.
  if (p[24] == kOn && !watchdog_) {
    watchdog_ = true;
    last_kick_ms_ = clock_.NowMs();
  }
  if (p[24] == kOff) watchdog_ = false;
  return true;
}

// False leaves the clock unchanged; Command ignores the result and still accepts the packet. The
// weekday byte p[9] is not read.
bool DioBoxFirmware::SetClockLocked(const uint8_t* p) {
  int year = FromBcd(p[8]), month = FromBcd(p[10]), day = FromBcd(p[11]);
  int hour = FromBcd(p[12]), minute = FromBcd(p[13]), second = FromBcd(p[14]);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return false;
  SYSTEMTIME t{uint16_t(2000 + year), uint16_t(month), 0, uint16_t(day),
               uint16_t(hour), uint16_t(minute), uint16_t(second), 0};
  int64_t unix_ms = UnixMsFromSystemTime(t);
  if (unix_ms < 0 || !IsValidSystemTime(t)) return false;  // the clock chip keeps its time
  clock_offset_ms_ = unix_ms - clock_.NowMs();
  return true;
}

int64_t DioBoxFirmware::BoxUnixMsLocked() const { return clock_offset_ms_ + clock_.NowMs(); }

void DioBoxFirmware::CheckWatchdogLocked() {
  // Exactly 5000 ms is still in time. Switching off here makes one lapse count once.
  if (watchdog_ && clock_.NowMs() - last_kick_ms_ > kWatchdogTimeoutMs) {
    ++fired_;
    watchdog_ = false;
  }
}

DioPacket DioBoxFirmware::Status() {
  // The scenario is asked outside the lock; whether inputs are fixed is read under it.
  std::optional<uint16_t> fixed;
  {
    std::lock_guard<std::mutex> g(mu_);
    fixed = inputs_;
  }
  uint16_t inputs = fixed.value_or(0);
  // Fixed inputs of 0 still override the scenario; only an empty optional lets the sensors
  // through.
  if (!fixed && scenario_) {
    int64_t t = scenario_->Elapsed(clock_);
    for (int i = 0; i < 16; ++i)
      if (scenario_->SensorHigh(i + 1, t)) inputs |= uint16_t(1u << i);
  }
  std::lock_guard<std::mutex> g(mu_);
  CheckWatchdogLocked();
  // Injected packets go out in order, once each, in place of the built status.
  if (!injected_.empty()) {
    DioPacket p = injected_.front();
    injected_.erase(injected_.begin());
    return p;
  }
  DioPacket p{};
  p[0] = 0xAA;
  p[1] = 0x55;
  SYSTEMTIME t = SystemTimeFromUnixMs(BoxUnixMsLocked());
  p[8] = ToBcd(t.wYear % 100);
  p[9] = uint8_t(t.wDayOfWeek + 1);
  p[10] = ToBcd(t.wMonth);
  p[11] = ToBcd(t.wDay);
  p[12] = ToBcd(t.wHour);
  p[13] = ToBcd(t.wMinute);
  p[14] = ToBcd(t.wSecond);
  // Inputs go low byte first, outputs high byte first: sensor 9 alone sets bit 8 and gives p[16] =
  // 1.
  p[15] = uint8_t(inputs & 0xFF);
  p[16] = uint8_t(inputs >> 8);
  p[17] = uint8_t(outputs_ >> 8);
  p[18] = uint8_t(outputs_ & 0xFF);
  p[19] = beeper_ ? kOn : kOff;
  p[24] = watchdog_ ? kOn : kOff;
  // The bytes are copied but not removed, so each status repeats them until the host acknowledges.
  if (!serial_waiting_.empty()) {
    p[22] = 'R';
    size_t n = std::min<size_t>(serial_waiting_.size(), 64 - kSerialData);
    std::copy_n(serial_waiting_.begin(), n, p.begin() + kSerialData);
  }
  return p;
}

std::vector<DioPacket> DioBoxFirmware::Received() const {
  std::lock_guard<std::mutex> g(mu_);
  return received_;
}
uint16_t DioBoxFirmware::Outputs() const {
  std::lock_guard<std::mutex> g(mu_);
  return outputs_;
}
bool DioBoxFirmware::Beeper() const {
  std::lock_guard<std::mutex> g(mu_);
  return beeper_;
}
bool DioBoxFirmware::WatchdogEnabled() const {
  std::lock_guard<std::mutex> g(mu_);
  return watchdog_;
}
int DioBoxFirmware::WatchdogKicks() const {
  std::lock_guard<std::mutex> g(mu_);
  return kicks_;
}
int DioBoxFirmware::WatchdogFired() const {
  std::lock_guard<std::mutex> g(mu_);
  return fired_;
}
bool DioBoxFirmware::Closed() const {
  std::lock_guard<std::mutex> g(mu_);
  return closed_;
}
SYSTEMTIME DioBoxFirmware::BoxTime() const {
  std::lock_guard<std::mutex> g(mu_);
  return SystemTimeFromUnixMs(BoxUnixMsLocked());
}
std::vector<uint8_t> DioBoxFirmware::SerialSent() const {
  std::lock_guard<std::mutex> g(mu_);
  return serial_sent_;
}
std::array<uint8_t, 4> DioBoxFirmware::SerialSetup() const {
  std::lock_guard<std::mutex> g(mu_);
  return serial_setup_;
}
void DioBoxFirmware::SetInputs(std::optional<uint16_t> inputs) {
  std::lock_guard<std::mutex> g(mu_);
  inputs_ = inputs;
}
void DioBoxFirmware::QueueSerialReceive(std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> g(mu_);
  serial_waiting_.insert(serial_waiting_.end(), data.begin(), data.end());
}
void DioBoxFirmware::InjectStatus(const DioPacket& packet) {
  std::lock_guard<std::mutex> g(mu_);
  injected_.push_back(packet);
}

}  // namespace dvr::sim
