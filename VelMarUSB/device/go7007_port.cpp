/*
 * Carries packets and frame reads between the device code and whichever driver is installed.
 * Opening a port takes the shared driver pointer under its lock and then owns the connection the
 * driver hands back. Writes, control calls and reads go through that connection and turn its true
 * or false into status codes; without a connection they fail at once.
 */
#include "device/go7007_port.h"

#include <mutex>

#include "device/go7007_status.h"

namespace dvr::usb {
namespace {

std::mutex g_driver_mu;  // the installed driver
Go7007Driver* g_driver = nullptr;

}  // namespace

void UseGo7007Driver(Go7007Driver* driver) {
  std::lock_guard<std::mutex> g(g_driver_mu);
  g_driver = driver;
}

Go7007Driver* InstalledGo7007Driver() {
  std::lock_guard<std::mutex> g(g_driver_mu);
  return g_driver;
}

// Both words go low byte first whatever the host's order: type 12 with parameter 21 gives 0C 00 00
// 00 15 00 00 00.
void PutPacketHeader(std::uint8_t* packet, std::uint32_t type, std::uint32_t parameter) {
  for (int i = 0; i < 4; ++i) {
    packet[i] = static_cast<std::uint8_t>(type >> (8 * i));
    packet[4 + i] = static_cast<std::uint8_t>(parameter >> (8 * i));
  }
}

std::uint32_t CGo7007Port::Open(std::int8_t mode, std::int8_t index) {
  if (connection_ && mode == mode_ && index == index_) return kGoOk;
  // The old connection goes before the new one is asked for, so a failed open leaves the port
  // closed, and a retry with the same arguments reaches the driver again.
  Close();
  mode_ = mode;
  index_ = index;
  Go7007Driver* driver = InstalledGo7007Driver();
  if (driver == nullptr || index < 0) return kGoNoInterface;
  connection_ = driver->Open(index);
  return connection_ ? kGoOk : kGoNoInterface;
}

void CGo7007Port::Close() { connection_.reset(); }

std::uint32_t CGo7007Port::Write(const std::uint8_t* packet, std::uint32_t length) {
  if (!connection_) return kGoPortClosed;
  return connection_->Write(packet, length) ? kGoOk : kGoTransferFailed;
}

std::uint32_t CGo7007Port::Control(const std::uint8_t* packet, std::uint32_t length, std::uint8_t* answer,
                                   std::uint32_t* answerLength) {
  if (!connection_) return kGoPortClosed;
  std::uint32_t got = 0;
  if (!connection_->Control(packet, length, answer, *answerLength, &got)) return kGoTransferFailed;
  *answerLength = got;
  return kGoOk;
}

bool CGo7007Port::WatchPresence(std::function<void(bool arrived)> changed) {
  if (!connection_) return false;
  connection_->WatchPresence(std::move(changed));
  return true;
}

std::uint32_t CGo7007Port::ReadFrame(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* payloadLength) {
  if (!connection_) return kGoPortClosed;
  const std::uint32_t q = capacity / 10;
  if (q < 2) return kGoReadFailed;
  for (int attempt = 0; attempt < kFrameReadAttempts; ++attempt) {
    // The attempts after the first ask for one byte more: with a capacity of 1000, 990 bytes and
    // then 991.
    const std::uint32_t want = (q - 1) * 10 + (attempt == 0 ? 0 : 1);
    std::uint32_t got = 0;
    // Only a length mismatch is tried again; a failed read ends the loop.
    if (!connection_->Read(buffer, want, &got)) return kGoReadFailed;
    if (got < 4) continue;
    const std::uint32_t declared = static_cast<std::uint32_t>(buffer[0] | buffer[1] << 8 | buffer[2] << 16) |
                                   static_cast<std::uint32_t>(buffer[3]) << 24;
    if (declared <= want - kTransportHeaderBytes && got == declared + kTransportHeaderBytes) {
      *payloadLength = declared;
      return kGoOk;
    }
  }
  return kGoLengthMismatch;
}

}  // namespace dvr::usb
