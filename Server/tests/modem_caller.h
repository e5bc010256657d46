#pragma once
// A dial-up viewer for the tests, written from the frame format: it dials
// through the simulated modem, sends command frames, takes the server's
// header frames and data blocks, answers each block as a viewer does (the
// last block of an index list excepted) and keeps what it received. All
// reads are non-blocking so one thread can drive both sides.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/modem_frame.h"
#include "net/modem_splitter.h"
#include "serial/serial_port.h"

namespace dvr::server::test {

struct ModemTransfer {
  net::ModemFrame header{};
  std::vector<uint8_t> payload;  // whole when the last block came
};

class ModemCaller {
 public:
  bool Open(const std::string& device);
  // Closing the port is the hang-up.
  void Close() { port_.Close(); }
  void Say(const std::string& text);
  void Send(const std::vector<uint8_t>& frame);
  // Takes what arrived (waiting at most `wait_ms` for the first byte).
  void Poll(int wait_ms = 0);

  // Whether the modem said `code` (modem_words.h) since the last Clear.
  bool Heard(int code) const;
  void Clear() {
    words.clear();
    done.clear();
    frames.clear();
  }

  std::vector<int> words;
  std::vector<ModemTransfer> done;          // header frames with their payloads, in order
  std::vector<std::vector<uint8_t>> frames; // every frame as it came
  bool answer_blocks = true;                // false: blocks get no answer (a transfer stalls)
  uint32_t blocks = 0;                      // data blocks received
  uint32_t broken = 0;                      // blocks out of order or not unescaped

 private:
  void OnFrame(const net::ModemItem& item);

  serial::SerialPort port_;
  net::ModemSplitter splitter_{net::kFromServer, 1 << 20};
  std::optional<ModemTransfer> current_;
  uint32_t next_block_ = 0;
};

}  // namespace dvr::server::test
