// What the dial-up links need of a port: reading without blocking, waiting
// with a wake-up, the carrier, and line settings from list indexes.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "pty_pair.h"
#include "serial/carrier.h"
#include "serial/modem_line.h"
#include "serial/serial_port.h"

namespace dvr::serial {
namespace {

using testing::PtyPair;

TEST(ModemPort, ReadAndWait) {
  PtyPair pty;
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.slave_path()));
  ASSERT_TRUE(port.Apply({56000, 8, Parity::None, 1}));
  uint8_t buf[64];
  EXPECT_EQ(port.Read(buf), 0);  // nothing waiting: no blocking
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  EXPECT_FALSE(port.Wait(wake.get(), 0).readable);
  // Another thread wakes a waiter that has no time limit.
  std::thread waker([&] {
    const uint64_t one = 1;
    (void)::write(wake.get(), &one, sizeof one);
  });
  const PortWait woken = port.Wait(wake.get(), -1);
  waker.join();
  EXPECT_TRUE(woken.woken);
  EXPECT_FALSE(woken.readable);
  pty.Feed({1, 2, 3, 0x0A});
  const PortWait w = port.Wait(-1, 3000);
  EXPECT_TRUE(w.readable);
  ASSERT_EQ(port.Read(buf), 4);
  EXPECT_EQ(buf[3], 0x0A);
}

TEST(ModemPort, AClosedOtherSideIsAHangUp) {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(master.valid());
  ASSERT_EQ(::grantpt(master.get()), 0);
  ASSERT_EQ(::unlockpt(master.get()), 0);
  SerialPort port;
  ASSERT_TRUE(port.Open(::ptsname(master.get())));
  master.reset();
  EXPECT_TRUE(port.Wait(-1, 3000).hangup);
  uint8_t buf[8];
  EXPECT_EQ(port.Read(buf), -1);
}

TEST(ModemPort, APseudoTerminalsCarrierFollowsTheResults) {
  PtyPair pty;
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.slave_path()));
  EXPECT_FALSE(port.HasModemLines());
  EXPECT_FALSE(port.CarrierDetect().has_value());
  EXPECT_FALSE(port.SetDtr(true));
  CarrierWatch carrier;
  carrier.Attach(port);
  EXPECT_FALSE(carrier.by_lines());
  EXPECT_FALSE(carrier.up());
  EXPECT_FALSE(carrier.Poll(port).has_value());
  EXPECT_EQ(carrier.ReportResult(true), std::optional<bool>(true));
  EXPECT_FALSE(carrier.ReportResult(true).has_value());  // no change
  EXPECT_EQ(carrier.ReportResult(false), std::optional<bool>(false));
  EXPECT_FALSE(carrier.up());
}

TEST(ModemPort, LineSettingsFromIndexes) {
  struct Case {
    uint8_t speed, data, stop, parity;
    bool ok;
    uint32_t baud;
    uint8_t data_bits, stop_bits;
    Parity par;
    char pty_parity;
  };
  const Case cases[] = {
      {10, 4, 0, 1, true, 56000, 8, 1, Parity::Mark, 'M'},
      {6, 3, 2, 0, true, 9600, 7, 2, Parity::Even, 'N'},
      {14, 1, 1, 4, true, 256000, 5, 2, Parity::Space, 'S'},  // 1.5 stop bits: two
      {0, 2, 0, 3, true, 110, 6, 1, Parity::Odd, 'O'},
      {12, 4, 0, 2, true, 115200, 8, 1, Parity::None, 'N'},
      {10, 0, 0, 2, false, 0, 0, 0, Parity::None, '?'},  // 4 data bits
      {15, 4, 0, 2, false, 0, 0, 0, Parity::None, '?'},
      {10, 5, 0, 2, false, 0, 0, 0, Parity::None, '?'},
      {10, 4, 3, 2, false, 0, 0, 0, Parity::None, '?'},
      {10, 4, 0, 5, false, 0, 0, 0, Parity::None, '?'},
  };
  for (const Case& c : cases) {
    LineSettings s;
    const Status st = ModemLineSettings(c.speed, c.data, c.stop, c.parity, &s);
    ASSERT_EQ(st.ok(), c.ok) << int(c.speed) << " " << int(c.data);
    if (!c.ok) continue;
    PtyPair pty;
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.slave_path()));
    ASSERT_TRUE(port.Apply(s));
    // Speed, stop bits and the odd/mark bits read back from the device; data
    // bits and parity from what the layer applied (a pty keeps neither).
    EXPECT_EQ(pty.Line().baud, c.baud);
    EXPECT_EQ(pty.Line().stop_bits, c.stop_bits);
    EXPECT_EQ(pty.Line().parity, c.pty_parity);
    EXPECT_EQ(port.applied().data_bits, c.data_bits);
    EXPECT_EQ(port.applied().parity, c.par);
    EXPECT_TRUE(port.applied().cts_flow);
  }
}

}  // namespace
}  // namespace dvr::serial
