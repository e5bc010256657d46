#pragma once
// What the USB capture library needs of the box's driver: open the box's
// device interface by index, write packets, make the one control call whose
// answer comes back, and read compressed frames. The driver signals the
// chip's notices on the named event "WIS7007NotifyEvent<n>" once packet
// type 15 told it n. The simulated box implements this; so would a binding
// to a real driver.
#include <cstdint>
#include <functional>
#include <memory>

namespace dvr::usb {

// The device control code of the packets that expect an answer.
inline constexpr std::uint32_t kGo7007ControlCode = 0x222424;

// One open handle of the box's device interface.
class Go7007Connection {
 public:
  virtual ~Go7007Connection() = default;
  // A packet written whole; false when the driver refused it.
  virtual bool Write(const std::uint8_t* packet, std::uint32_t length) = 0;
  // The control call: the packet in, up to `capacity` answer bytes out.
  virtual bool Control(const std::uint8_t* packet, std::uint32_t length, std::uint8_t* answer,
                       std::uint32_t capacity, std::uint32_t* answered) = 0;
  // One frame read: a 24-byte transport header (its first word the payload
  // length) and the payload, at most `capacity` bytes. False when the read
  // failed (no frame waiting also fails: the caller tries again later).
  virtual bool Read(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* got) = 0;
  // Reports every arrival (true) and removal (false) of a box of the
  // interface class to `changed`, from any thread, while this connection
  // lives or until an empty function replaces it. A driver that cannot
  // tell reports nothing.
  virtual void WatchPresence(std::function<void(bool arrived)> changed) { (void)changed; }
};

class Go7007Driver {
 public:
  virtual ~Go7007Driver() = default;
  // The present box with this interface index; null when there is none.
  virtual std::unique_ptr<Go7007Connection> Open(int index) = 0;
};

// The driver the library reaches; installed by the program's hardware unit
// (null: no box driver, the search finds nothing).
void UseGo7007Driver(Go7007Driver* driver);
Go7007Driver* InstalledGo7007Driver();

}  // namespace dvr::usb
