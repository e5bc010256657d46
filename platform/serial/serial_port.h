#pragma once
// A serial port on termios, always in raw mode: bytes go out exactly as given
// (no CR added, no XON/XOFF byte swallowed). Line settings include mark and
// space parity and any baud rate the driver accepts (termios2).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <sys/types.h>

#include "base/status.h"
#include "base/unique_fd.h"

namespace dvr::serial {

enum class Parity : uint8_t { None, Odd, Even, Mark, Space };

struct LineSettings {
  uint32_t baud = 9600;
  uint8_t data_bits = 8;  // 5-8
  Parity parity = Parity::None;
  uint8_t stop_bits = 1;  // 1 or 2
  bool cts_flow = false;  // output held while CTS is off (CRTSCTS)
};

// What a wait on a port saw.
struct PortWait {
  bool readable = false;  // bytes are waiting
  bool woken = false;     // the wake descriptor was signalled
  bool hangup = false;    // the device has gone (a pseudo-terminal without its other side);
                          // bytes may still be waiting
};

// Limit of one write: constant + per_byte x length milliseconds; 0/0 waits
// without limit.
struct WriteTimeouts {
  uint32_t per_byte_ms = 0;
  uint32_t constant_ms = 0;
};

class SerialPort {
 public:
  SerialPort() = default;
  SerialPort(SerialPort&&) noexcept = default;
  SerialPort& operator=(SerialPort&&) noexcept = default;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens an existing character device for exclusive use (another open of the
  // same device, by us or another program using the same lock, fails).
  Status Open(const std::filesystem::path& device);
  // Raw mode plus the given framing and speed. Hardware flow control is
  // switched on when the settings ask for it, else left as the port had it.
  Status Apply(const LineSettings& settings);
  void SetWriteTimeouts(WriteTimeouts t) { timeouts_ = t; }
  const WriteTimeouts& write_timeouts() const { return timeouts_; }
  // The driver queue sizes asked for. Linux sizes its own queues, so this is
  // only kept for whoever asks.
  void SetBufferSizes(uint32_t in, uint32_t out) {
    buffer_in_ = in;
    buffer_out_ = out;
  }
  uint32_t buffer_in() const { return buffer_in_; }
  uint32_t buffer_out() const { return buffer_out_; }

  // Writes all bytes unless the write time-out passes or the device fails;
  // returns the number of bytes written.
  size_t Write(std::span<const uint8_t> data);
  // Takes what is waiting without blocking: the bytes read, 0 when nothing
  // is waiting, -1 when the device failed or has gone.
  ssize_t Read(std::span<uint8_t> out);
  // Waits until bytes are waiting or `wake_fd` (an eventfd, or -1) is
  // readable, at most `timeout_ms` (-1: no limit).
  PortWait Wait(int wake_fd, int timeout_ms) const;

  // Modem lines. A pseudo-terminal has none: there the line calls fail and
  // CarrierDetect() has no value.
  bool HasModemLines() const;
  std::optional<bool> CarrierDetect() const;
  bool SetDtr(bool on);
  bool SetRts(bool on);
  void PurgeReceive();
  void Purge();  // both directions: the receive queue and output still queued
  void DropDtr() { SetDtr(false); }
  void Close();

  // The settings last applied (a pseudo-terminal, for one, keeps no parity
  // of its own to read back).
  const LineSettings& applied() const { return applied_; }
  bool is_open() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  WriteTimeouts timeouts_;
  LineSettings applied_;
  uint32_t buffer_in_ = 0;
  uint32_t buffer_out_ = 0;
};

}  // namespace dvr::serial
