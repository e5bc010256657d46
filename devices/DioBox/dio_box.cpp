/*
 * Talks to the I/O box in 64-byte packets that start with 0xAA 0x55 and carry commands and status
 * at fixed byte positions. Once Open succeeds, a timer thread tries to read a status packet each
 * tick, and ReadLocked decodes it into the fields the getters return. Commands fill a blank packet
 * and send it through WriteLocked. The handle and the kept status are shared under mu_, which
 * callers of both Locked methods must hold.
 */
#include "DioBox/dio_box.h"

#include <cstdio>
#include <cstring>

namespace dvr::dio {
namespace {

constexpr uint8_t kOn = 0x80;
constexpr uint8_t kOff = 0x08;

// Packs two decimal digits into one byte: 47 becomes 0x47, and FromBcd turns it back. Only 0 to 99
// fits.
uint8_t ToBcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }
int FromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0xF); }

}  // namespace

DioBox::DioBox(EzUsbDriver& driver, Clock& clock) : driver_(driver), clock_(clock) {}

DioBox::~DioBox() {
  // The thread must be joined before mu_ is taken: a tick needs mu_ to finish, so waiting with the
  // lock held would hang.
  StopTimer();
  std::lock_guard<std::mutex> g(mu_);
  if (device_) device_->Close();
}

DioBox::Packet DioBox::NewPacket() {
  Packet p{};
  p[0] = 0xAA;
  p[1] = 0x55;
  return p;
}

uint32_t DioBox::Open() {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (device_) {  // reopening drops the old handle without the end command
      device_->Close();
      device_.reset();
    }
    // Stays kNoBox when none of the 64 names opens. The first name that opens ends the search,
    // even if the second open, whose handle is kept, then fails.
    uint32_t result = kNoBox;
    for (int n = 0; n < 64; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "\\\\.\\Ezusb-%d", n);
      std::unique_ptr<EzUsbDevice> probe;
      if (driver_.Open(name, &probe) != 0) continue;
      probe->Close();
      probe.reset();
      result = driver_.Open(name, &device_);
      if (result != 0) device_.reset();
      break;
    }
    if (result != 0) return result;
  }
  StartTimer();  // one timer: kept running when it already runs
  return 0;
}

uint32_t DioBox::Close() {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!device_) return 0;
    Packet p = NewPacket();
    p[2] = 'E';
    p[3] = 'N';
    p[4] = 'D';
    if (uint32_t r = WriteLocked(1, p.data(), kPacketSize); r != 0) return r;
    uint32_t r = device_->Close();
    device_.reset();
    if (r != 0) return r;
  }
  StopTimer();
  return 0;
}

bool DioBox::IsOpen() const {
  std::lock_guard<std::mutex> g(mu_);
  return device_ != nullptr;
}

// Takes one packet into status_ and decodes it. The checks come before the first kept field is
// written, so a failed read leaves the clock, inputs, beeper and watchdog values as they were,
// though status_ itself is already cleared.
uint32_t DioBox::ReadLocked(uint32_t pipe, uint32_t length) {
  status_.fill(0);
  if (!device_) return kErrorInvalidHandle;
  if (length > kPacketSize) return kErrorInvalidParameter;  // never past the status buffer
  uint32_t returned = 0;
  if (uint32_t r = device_->IoControl(kIoctlBulkRead, &pipe, 4, status_.data(), length, &returned))
    return r;
  const Packet& p = status_;
  if (p[0] != 0xAA || p[1] != 0x55) return kBadHeader;
  // Both digits must be 0 to 9, or FromBcd would give a plausible wrong number: 0x1A would read as
  // 20. Byte 9 is a plain weekday number, tested by range below.
  for (int i = 8; i <= 14; ++i)
    if (i != 9 && ((p[i] >> 4) > 9 || (p[i] & 0xF) > 9)) return kBadClock;
  SYSTEMTIME t{};
  t.wYear = uint16_t(2000 + FromBcd(p[8]));
  // The box counts weekdays from 1, SYSTEMTIME from 0. The signed int lets a zero byte become -1
  // and fail the range check.
  int dow = int(p[9]) - 1;
  t.wMonth = uint16_t(FromBcd(p[10]));
  t.wDay = uint16_t(FromBcd(p[11]));
  t.wHour = uint16_t(FromBcd(p[12]));
  t.wMinute = uint16_t(FromBcd(p[13]));
  t.wSecond = uint16_t(FromBcd(p[14]));
  if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31 || dow < 0 || dow > 6 ||
      t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59)
    return kBadClock;
  t.wDayOfWeek = uint16_t(dow);
  box_time_ = t;
  // Inputs arrive low byte first: 0x34 in byte 15 and 0x12 in byte 16 give 0x1234. SetDOStatus
  // sends the outputs high byte first.
  inputs_ = uint16_t(p[16] << 8 | p[15]);
  beeper_ = p[19] == kOn;
  watchdog_ = p[24] == kOn;
  return 0;
}

uint32_t DioBox::WriteLocked(uint32_t pipe, const uint8_t* packet, uint32_t length) {
  if (!device_) return kErrorInvalidHandle;
  if (packet == nullptr || length > kPacketSize) return kErrorInvalidParameter;
  // The driver takes the packet through the control call's output buffer.
  Packet copy{};
  std::memcpy(copy.data(), packet, length);
  uint32_t returned = 0;
  return device_->IoControl(kIoctlBulkWrite, &pipe, 4, copy.data(), length, &returned);
}

uint32_t DioBox::ReadDataFromUSB(uint32_t pipe, uint32_t length) {
  std::lock_guard<std::mutex> g(mu_);
  return ReadLocked(pipe & 0xFF, length & 0xFF);
}

uint32_t DioBox::WriteDataToUSB(uint32_t pipe, const uint8_t* packet, uint32_t length) {
  std::lock_guard<std::mutex> g(mu_);
  return WriteLocked(pipe & 0xFF, packet, length & 0xFF);
}

uint32_t DioBox::SetDOStatus(uint16_t outputs) {
  Packet p = NewPacket();
  p[2] = 'u';
  p[17] = uint8_t(outputs >> 8);
  p[18] = uint8_t(outputs & 0xFF);
  std::lock_guard<std::mutex> g(mu_);
  outputs_ = outputs;
  return WriteLocked(1, p.data(), kPacketSize);
}

uint16_t DioBox::GetDIStatus() const {
  std::lock_guard<std::mutex> g(mu_);
  return inputs_;
}

// Waits one timer period before taking mu_, so ticks can still run meanwhile. The kept flags are
// not touched here; the getters change once a later good status reports the new state.
uint32_t DioBox::SendSwitch(size_t byte, uint32_t on) {
  clock_.SleepMs(kTimerPeriodMs);
  Packet p = NewPacket();
  p[byte] = on ? kOn : kOff;
  std::lock_guard<std::mutex> g(mu_);
  return WriteLocked(1, p.data(), kPacketSize);
}

uint32_t DioBox::SetBeepStatus(uint32_t on) { return SendSwitch(19, on); }
uint32_t DioBox::SetWatchDogStatus(uint32_t on) { return SendSwitch(24, on); }

bool DioBox::GetBeepStatus() const {
  std::lock_guard<std::mutex> g(mu_);
  return beeper_;
}

bool DioBox::GetWatchDogStatus() const {
  std::lock_guard<std::mutex> g(mu_);
  return watchdog_;
}

uint32_t DioBox::SetTimer(const SYSTEMTIME* time) {
  // A field the box's two BCD digits cannot carry would set its clock to garbage.
  if (time == nullptr || time->wYear < 2000 || time->wYear > 2099 || time->wDayOfWeek > 6 ||
      time->wMonth < 1 || time->wMonth > 12 || time->wDay < 1 || time->wDay > 31 ||
      time->wHour > 23 || time->wMinute > 59 || time->wSecond > 59)
    return kErrorInvalidParameter;
  Packet p = NewPacket();
  p[3] = 'w';
  p[8] = ToBcd(time->wYear - 2000);
  p[9] = uint8_t(time->wDayOfWeek + 1);
  p[10] = ToBcd(time->wMonth);
  p[11] = ToBcd(time->wDay);
  p[12] = ToBcd(time->wHour);
  p[13] = ToBcd(time->wMinute);
  p[14] = ToBcd(time->wSecond);
  std::lock_guard<std::mutex> g(mu_);
  return WriteLocked(1, p.data(), kPacketSize);
}

void DioBox::GetTimer(SYSTEMTIME* time) const {
  if (time == nullptr) return;
  std::lock_guard<std::mutex> g(mu_);
  *time = box_time_;
  time->wMilliseconds = 0;
}

uint32_t DioBox::InitRSSetup(uint32_t first, uint32_t second, uint32_t tx_length,
                             uint32_t rx_length) {
  uint8_t tx = uint8_t(tx_length), rx = uint8_t(rx_length);
  // Tested after the cut to one byte, so 257 counts as 1. The upper limit is 64 - 25 = 39 bytes.
  if (tx == 0 || tx > kMaxSerialLength || rx == 0 || rx > kMaxSerialLength) return kBadSerialSetup;
  Packet p = NewPacket();
  p[4] = 'H';
  p[5] = uint8_t(first);
  p[6] = tx;
  p[7] = uint8_t(second);
  p[23] = rx;
  std::lock_guard<std::mutex> g(mu_);
  tx_length_ = tx;
  rx_length_ = rx;
  return WriteLocked(1, p.data(), kPacketSize);
}

uint32_t DioBox::SendTX(const uint8_t* data, uint32_t length) {
  uint8_t n = uint8_t(length);
  std::lock_guard<std::mutex> g(mu_);
  if (tx_length_ == 0) return kSerialNotSetUp;
  if (n != tx_length_) return kSerialLengthMismatch;
  if (data == nullptr) return kErrorInvalidParameter;
  Packet p = NewPacket();
  p[20] = 'D';
  std::memcpy(p.data() + kSerialDataOffset, data, n);
  return WriteLocked(1, p.data(), kPacketSize);
}

uint32_t DioBox::ReceiveRX(uint8_t* data, uint32_t length) {
  uint8_t n = uint8_t(length);
  std::lock_guard<std::mutex> g(mu_);
  if (rx_length_ == 0) return kSerialNotSetUp;
  if (n != rx_length_) return kSerialLengthMismatch;
  if (data == nullptr) return kErrorInvalidParameter;
  // mu_ stays held from this read to the acknowledgement, so no tick can overwrite status_ before
  // the data is copied. A packet that fails the clock check is refused even if it carries serial
  // data.
  if (uint32_t r = ReadLocked(0, kPacketSize)) return r;
  if (status_[22] != 'R') return kNoSerialData;
  std::memcpy(data, status_.data() + kSerialDataOffset, n);
  Packet ack = NewPacket();
  ack[22] = kOff;
  return WriteLocked(1, ack.data(), kPacketSize);
}

void DioBox::StartTimer() {
  std::lock_guard<std::mutex> g(timer_mu_);
  if (timer_.joinable()) return;
  timer_stop_ = false;
  int64_t first = clock_.NowMs() + kTimerPeriodMs;
  timer_ = std::thread([this, first] { TimerLoop(first); });
}

void DioBox::StopTimer() {
  std::thread t;
  {
    std::lock_guard<std::mutex> g(timer_mu_);
    timer_stop_ = true;
    // Moving the thread out leaves timer_ empty for a later StartTimer, and lets the join happen
    // without timer_mu_, which the loop needs to see the stop flag.
    t = std::move(timer_);
  }
  timer_cv_.notify_all();
  if (t.joinable()) t.join();  // a tick is short: it never waits on anything but the device
}

void DioBox::TimerLoop(int64_t next) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(timer_mu_);
      if (clock_.WaitUntil(lk, timer_cv_, next, [this] { return timer_stop_; })) return;
    }
    // Like a system timer, ticks missed while the thread was held up are not made up.
    next += kTimerPeriodMs;
    // If the tick due at 100 is followed by a delay until 170, the one due at 150 is dropped and
    // the next is due at 220.
    if (int64_t now = clock_.NowMs(); next <= now) next = now + kTimerPeriodMs;
    std::lock_guard<std::mutex> g(mu_);
    ReadLocked(0, kPacketSize);  // a bad or missing status keeps the last good one
    uint32_t tick = ticks_.load();
    // Ten ticks of 50 ms put the kicks about half a second apart, starting with tick 0. A good
    // read just above has already refreshed the flag.
    if (tick % 10 == 0 && watchdog_) {
      Packet p = NewPacket();
      p[21] = 0xAA;
      WriteLocked(1, p.data(), kPacketSize);
    }
    ticks_.store(tick + 1);
  }
}

}  // namespace dvr::dio
