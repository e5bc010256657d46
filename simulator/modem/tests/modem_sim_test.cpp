// The simulated modem line as the links use it: AT commands and their
// answers, a call, bytes both ways, the carrier dropped and a hang-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "modem/modem_sim_process.h"
#include "serial/serial_port.h"

namespace dvr::sim {
namespace {

using serial::SerialPort;

// One end's port, with what it received so far.
struct EndPort {
  SerialPort port;
  std::string got;

  void Open(const std::string& path) {
    ASSERT_TRUE(port.Open(path));
    ASSERT_TRUE(port.Apply({56000, 8, serial::Parity::None, 1}));
  }
  void Say(const std::string& text) {
    ASSERT_EQ(port.Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()}), text.size());
  }
  // Reads until `text` arrived (at most 30 s); what came before it and the
  // text itself are consumed.
  bool Expect(const std::string& text, std::string* before = nullptr) {
    const int64_t deadline = RealClock().NowMs() + 30000;
    for (;;) {
      const size_t at = got.find(text);
      if (at != std::string::npos) {
        if (before) *before = got.substr(0, at);
        got.erase(0, at + text.size());
        return true;
      }
      const int64_t left = deadline - RealClock().NowMs();
      if (left <= 0) return false;
      port.Wait(-1, int(left));
      uint8_t buf[4096];
      const ssize_t n = port.Read(buf);
      if (n > 0) got.append(reinterpret_cast<char*>(buf), size_t(n));
    }
  }
};

class ModemSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start(&error)) << error;
    a_.Open(sim_.end_a());
    b_.Open(sim_.end_b());
  }
  // B waits for calls; A dials it.
  void Call() {
    b_.Say("ATZ\r\n");
    ASSERT_TRUE(b_.Expect("ATZ\r"));  // the echo
    ASSERT_TRUE(b_.Expect("\r\nOK\r\n"));
    b_.Say("ATS0=1\r\n");
    ASSERT_TRUE(b_.Expect("OK\r\n"));
    a_.Say("ATDT 0,W123 (45)\r\n");
    ASSERT_TRUE(b_.Expect("\r\nRING\r\n"));
    ASSERT_TRUE(b_.Expect("\r\nCONNECT 56000\r\n"));
    ASSERT_TRUE(a_.Expect("\r\nCONNECT 56000\r\n"));
    ASSERT_TRUE(sim_.WaitReport("connect", 30000));
  }

  ModemSimProcess sim_;
  EndPort a_, b_;
};

TEST_F(ModemSimTest, ACallCarriesEveryByteBothWays) {
  ASSERT_NO_FATAL_FAILURE(Call());
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  all += "\r\nOK\r\nATH\r\n";  // looks like commands, but it is data now
  a_.Say(all);
  b_.Say(all + "end");
  std::string before;
  ASSERT_TRUE(b_.Expect("ATH\r\n", &before));
  EXPECT_EQ(before + "ATH\r\n", all);
  ASSERT_TRUE(a_.Expect("end", &before));
  EXPECT_EQ(before, all);
}

TEST_F(ModemSimTest, DroppedCarrierAndHangUp) {
  ASSERT_NO_FATAL_FAILURE(Call());
  ASSERT_TRUE(sim_.DropCarrier());
  ASSERT_TRUE(a_.Expect("\r\nNO CARRIER\r\n"));
  ASSERT_TRUE(b_.Expect("\r\nNO CARRIER\r\n"));
  // Back in command mode; B still answers by itself, so the next call works.
  a_.Say("ATDT 5\r\n");
  ASSERT_TRUE(a_.Expect("CONNECT 56000\r\n"));
  ASSERT_TRUE(b_.Expect("CONNECT 56000\r\n"));
  // A busy line while in a call: a closed port's end is busy too.
  b_.port.Close();  // the hang-up
  ASSERT_TRUE(a_.Expect("\r\nNO CARRIER\r\n"));
  a_.Say("ATDT 5\r\n");
  ASSERT_TRUE(a_.Expect("\r\nBUSY\r\n"));
  // Reopened without auto-answer: it rings, A waits, B answers by hand.
  b_.got.clear();
  b_.Open(sim_.end_b());
  ASSERT_TRUE(sim_.WaitReport("nocarrier", 30000));
  a_.Say("ATDT 5\r\n");
  ASSERT_TRUE(b_.Expect("RING\r\n"));
  b_.Say("ATA\r");
  ASSERT_TRUE(b_.Expect("CONNECT 56000\r\n"));
  ASSERT_TRUE(a_.Expect("CONNECT 56000\r\n"));
}

TEST_F(ModemSimTest, EchoCanBeSwitchedOff) {
  b_.Say("ATE0\r");
  ASSERT_TRUE(b_.Expect("\r\nOK\r\n"));
  b_.Say("AT&F&C1\r");
  std::string before;
  ASSERT_TRUE(b_.Expect("\r\nOK\r\n", &before));
  EXPECT_EQ(before, "");
}

}  // namespace
}  // namespace dvr::sim
