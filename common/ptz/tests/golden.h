#pragma once
// Golden-frame checks: a protocol opened on a pseudo-terminal mapped as COM1,
// a list of operations, and the exact bytes the other end must read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "ptz/ptz_protocol.h"
#include "serial/serial_port.h"

namespace dvr::ptz::testing {

using Bytes = std::vector<uint8_t>;

// "40 43 05" -> bytes.
Bytes H(std::string_view hex);
// Characters as bytes.
Bytes T(std::string_view text);
Bytes operator+(Bytes a, const Bytes& b);
// Frame followed by the low byte of the sum of bytes [from, end).
Bytes Sum(Bytes f, size_t from = 0, uint8_t mask = 0xFF);
std::string Hex(const Bytes& b);

struct Row {
  PtzOp op;
  int flag;
  int address;
  int pan;
  int tilt;
  Bytes expect;  // empty: the operation writes nothing
};

// A clock that only records the sleeps asked for and moves on at once.
class RecordingClock final : public Clock {
 public:
  int64_t NowMs() const override { return now_; }
  SYSTEMTIME LocalTime() const override { return {}; }
  void SleepMs(int64_t ms) override {
    sleeps.push_back(ms);
    now_ += ms;
  }
  void SleepUntilMs(int64_t d) override {
    if (d > now_) SleepMs(d - now_);
  }
  bool WaitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, int64_t d,
                 const std::function<bool()>& pred) override {
    if (pred()) return true;
    SleepUntilMs(d);
    return pred();
  }
  std::vector<int64_t> sleeps;

 private:
  int64_t now_ = 0;
};

struct PortExpect {
  serial::Parity parity = serial::Parity::None;
  int stop_bits = 1;
  uint32_t queue = 4096;
  bool sync = false;  // blocking writes: 1000 ms + 5 ms per byte, receive purged first
};

// Opens protocol `model` at `baud`, checks the port settings, runs the rows and
// compares what the pseudo-terminal's other end read, row by row. Returns the
// sleeps asked for.
std::vector<int64_t> RunGolden(int model, const PortExpect& port, const std::vector<Row>& rows,
                               int baud = 9600);

inline std::vector<Row> operator+(std::vector<Row> a, const std::vector<Row>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every operation that `rows` does not name, pressed and released, writes nothing.
std::vector<Row> Silent(std::initializer_list<PtzOp> ops);

}  // namespace dvr::ptz::testing
