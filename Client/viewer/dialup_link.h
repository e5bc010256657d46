#pragma once
// The viewer's side of a dial-up link: the serial port with its modem, a
// reader thread, the receiver that parses what arrives, and the queue of
// command frames the viewer sends one at a time.
//
// Threads: the reader thread reads, parses and answers the server's
// transfers; everything the user-interface thread must act on (modem words,
// carrier changes, the login reply, completed transfers, the end of a
// recording, the close reply, the lamps) it posts there. The link state, the
// command queue and every port write are under one lock, mu_, which is
// never held while waiting for the port or for a post to run.
//
// Each call gets a number; posted events carry it, so an event of a call that
// has since been hung up is told apart from the next call's.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"
#include "base/unique_fd.h"
#include "serial/carrier.h"
#include "serial/serial_port.h"
#include "viewer/modem_receiver.h"

namespace dvr::client {

struct DialSettings {
  int comPort = 1;  // "COM<n>", 1-20
  uint8_t baud = 10, dataBits = 4, parity = 2, stopBits = 0;
  std::string init, phone;
};

class CDialupLink {
 public:
  struct Events {
    // Runs `call` on the user-interface thread later (any thread calls it).
    std::function<void(std::function<void()>)> post;
    // Posted, with the call's number.
    std::function<void(uint64_t call, const ModemReply&)> reply;
    std::function<void(uint64_t call, bool up)> carrier;
    // The send (true) or receive lamp on or off.
    std::function<void(bool send, bool on)> lamp;
  };

  explicit CDialupLink(Events events);
  ~CDialupLink();
  CDialupLink(const CDialupLink&) = delete;
  CDialupLink& operator=(const CDialupLink&) = delete;

  // Opens "COM<n>", applies the line settings and starts the reader; a new
  // call number. A port that cannot be opened or configured fails here.
  Status Open(const DialSettings& s);
  // Writes a modem command line ("<text>\r\n"); false when it did not all go.
  bool WriteLine(const std::string& text);
  // Queues a command frame and sends the queue's head, unless a transfer is
  // in progress (then an acknowledgement goes instead and the frame waits).
  // Nothing is queued without the carrier. False when a write failed.
  bool SendCommand(std::vector<uint8_t> frame);
  // Writes a frame at once, ahead of the queue and of any transfer (the
  // close request of a hang-up).
  bool SendNow(const std::vector<uint8_t>& frame);
  void ClearQueue();
  // Hangs up: DTR dropped, the reader stopped, the port closed.
  void Close();

  bool open() const;
  bool carrier() const;
  // The line settings the port took.
  serial::LineSettings applied() const;
  uint64_t call() const { return call_.load(); }
  size_t queued() const;

 private:
  void ReaderThread(uint64_t call);
  // Under mu_.
  bool FlushLocked();
  bool WriteLocked(const std::vector<uint8_t>& bytes);
  void HandleLocked(uint64_t call, const uint8_t* data, size_t n);
  void CarrierChangedLocked(uint64_t call, bool up);
  void Post(std::function<void()> call);
  void Lamp(bool send, bool on);

  Events events_;
  mutable std::mutex mu_;
  serial::SerialPort port_;          // under mu_ for writes; the reader reads it
  serial::CarrierWatch carrierWatch_;  // under mu_
  CModemReceiver receiver_;          // under mu_
  std::deque<std::vector<uint8_t>> queue_;  // under mu_
  std::atomic<uint64_t> call_{0};
  std::thread reader_;
  UniqueFd wake_;
  std::atomic<bool> stop_{false};
};

}  // namespace dvr::client
