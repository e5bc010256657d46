#pragma once
// Two modems joined by one telephone line, each behind a pseudo-terminal.
// The program around it (modem_sim.cpp) runs the loop; this class holds the
// modems' state and what they say.
//
// Each end is a modem in command mode: it echoes what it is sent (ATE0/ATE1),
// answers "OK", and knows ATZ, ATS0=n, ATD/ATDT, ATA and ATH; other AT lines
// are answered "OK". A dial rings the other end, which answers by itself when
// its S0 is 1 or more, or on ATA; then both say "CONNECT <rate>" and bytes
// pass both ways at the line rate (10 bits a byte). "BUSY" when the other end
// is in a call or its port is closed; "NO CARRIER" when it does not answer in
// time. Closing an end's port is the hang-up: the other end says "NO CARRIER".
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace dvr::sim {

class ModemLineSim {
 public:
  static constexpr int64_t kAnswerWaitMs = 6000;
  static constexpr size_t kLineBuffer = 64 * 1024;  // bytes in flight per direction

  // `report` receives one event line: "ring A", "connect", "nocarrier", ...
  ModemLineSim(uint32_t rate, std::function<void(const std::string&)> report);

  // Bytes end `e` (0 = A, 1 = B) wrote into its port.
  void FromPort(int e, const uint8_t* data, size_t n, int64_t now_ms);
  // Whether end `e`'s port is open; a close is the hang-up.
  void SetPortOpen(int e, bool open, int64_t now_ms);
  // Moves paced bytes along and runs out the answer wait.
  void Advance(int64_t now_ms);
  // Drops the carrier of the current call.
  void Drop();

  // Bytes for end `e`'s port: results, echoes and data.
  std::string& ToPort(int e) { return end_[e].out; }
  // Whether end `e` may take more input now (the line's buffer has room).
  bool WantsInput(int e) const { return end_[e].in_flight.size() < kLineBuffer; }
  // Milliseconds until Advance has something to do; -1 for nothing.
  int NextWakeMs(int64_t now_ms) const;
  bool connected() const { return call_ == Call::kConnected; }

 private:
  enum class Call { kIdle, kRinging, kConnected };
  struct End {
    bool open = false;
    bool echo = true;
    int s0 = 0;
    std::string line;                // command being typed
    std::deque<uint8_t> in_flight;   // data on its way to the other end
    double credit = 0;               // bytes the line may carry now
    std::string out;
  };

  void Command(int e, const std::string& line, int64_t now_ms);
  void Result(int e, const std::string& text) { end_[e].out += "\r\n" + text + "\r\n"; }
  void Connect();
  void HangUp(int e, bool deliver);  // end e went; the other gets NO CARRIER
  void Reset(int e);

  uint32_t rate_;
  std::function<void(const std::string&)> report_;
  End end_[2];
  Call call_ = Call::kIdle;
  int caller_ = 0;
  int64_t answer_deadline_ = 0;
  int64_t last_advance_ = -1;
};

}  // namespace dvr::sim
