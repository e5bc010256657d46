#pragma once
// The transport to the box's driver: packets written, control calls with an
// answer, and frame reads whose 24-byte transport header must match the
// bytes read (up to six attempts). Unlocked: the device serialises it.
#include <cstdint>
#include <memory>

#include "device/go7007_driver.h"

namespace dvr::usb {

// Packet header: 32-bit type, 32-bit parameter, then the payload.
inline constexpr std::uint32_t kPacketHeaderBytes = 8;
inline constexpr std::uint32_t kTransportHeaderBytes = 24;
inline constexpr int kFrameReadAttempts = 6;

class CGo7007Port {
 public:
  // 0, or 3105 when the interface with this index is not there. Open with
  // the same mode and index as now does nothing.
  std::uint32_t Open(std::int8_t mode, std::int8_t index);
  void Close();
  bool IsOpen() const { return connection_ != nullptr; }
  std::int8_t mode() const { return mode_; }
  std::int8_t index() const { return index_; }

  // 0, 3106 (not open), 3107 (refused).
  std::uint32_t Write(const std::uint8_t* packet, std::uint32_t length);
  // `answerLength` in: the room at `answer`; out: the bytes answered.
  std::uint32_t Control(const std::uint8_t* packet, std::uint32_t length, std::uint8_t* answer,
                        std::uint32_t* answerLength);
  // Reads a frame into `buffer` (capacity bytes); 0 with the payload length,
  // 3106, 3108 (read failed), 3109 (six reads without a matching length).
  std::uint32_t ReadFrame(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* payloadLength);
  // Arrivals and removals of boxes, while the port stays open (false when
  // it is not open).
  bool WatchPresence(std::function<void(bool arrived)> changed);

 private:
  std::unique_ptr<Go7007Connection> connection_;
  std::int8_t mode_ = -1, index_ = -1;
};

// A packet's header bytes.
void PutPacketHeader(std::uint8_t* packet, std::uint32_t type, std::uint32_t parameter);

}  // namespace dvr::usb
