/*
 * Checks the serial port against a pseudo-terminal: the port opens the slave side by path, and the
 * test reads the line settings and the written bytes back through the pair. The cases cover
 * framing and speed, refused settings, unchanged binary output, exclusive opening, the write
 * time-out and the mapping of COM numbers to devices. Each test builds its own pair, which must
 * outlive the reads that check the port's output.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "drives/test_root.h"
#include "pty_pair.h"
#include "serial/com_ports.h"
#include "serial/serial_port.h"

namespace dvr::serial {
namespace {

using testing::PtyPair;

TEST(SerialPort, LineSettingsReachTheDevice) {
  // The pty keeps baud, stop bits and the odd/mark bits; data bits and the
  // parity-enable bit it forces itself, so those are checked on what we applied.
  struct Case {
    LineSettings in;
    char parity;
    bool other_baud;
  };
  // 250000 and 1000 baud have no classic speed code, so those rows expect the speed to be stored
  // as a number. Even parity reads back as 'N' because only the odd and mark/space bits survive on
  // a pty.
  const Case cases[] = {
      {{9600, 8, Parity::None, 1}, 'N', false},   {{19200, 8, Parity::Even, 1}, 'N', false},
      {{4800, 8, Parity::Odd, 1}, 'O', false},    {{2400, 8, Parity::Mark, 1}, 'M', false},
      {{1200, 7, Parity::Space, 2}, 'S', false},  {{9600, 8, Parity::None, 2}, 'N', false},
      {{250000, 8, Parity::None, 1}, 'N', true},  {{1000, 8, Parity::Mark, 1}, 'M', true},
  };
  for (const Case& c : cases) {
    PtyPair pty;
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.slave_path()));
    ASSERT_TRUE(port.Apply(c.in)) << c.in.baud;
    const auto line = pty.Line();
    EXPECT_EQ(line.baud, c.in.baud);
    EXPECT_EQ(line.other_baud, c.other_baud) << c.in.baud;
    EXPECT_EQ(line.parity, c.parity);
    EXPECT_EQ(port.applied().parity, c.in.parity);
    EXPECT_EQ(port.applied().data_bits, c.in.data_bits);
    EXPECT_EQ(line.stop_bits, c.in.stop_bits);
    EXPECT_TRUE(line.raw);
    EXPECT_FALSE(line.xon_xoff);
  }
}

TEST(SerialPort, BadSettingsAreRefused) {
  PtyPair pty;
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.slave_path()));
  EXPECT_FALSE(port.Apply({0, 8, Parity::None, 1}));
  EXPECT_FALSE(port.Apply({9600, 9, Parity::None, 1}));
  EXPECT_FALSE(port.Apply({9600, 8, Parity::None, 3}));
  SerialPort closed;
  // The default settings are valid in themselves, so the refusal here comes from the port not
  // being open.
  EXPECT_FALSE(closed.Apply({}));
  EXPECT_EQ(closed.Write(std::vector<uint8_t>{1}), 0u);
}

TEST(SerialPort, BinaryBytesPassUnchanged) {
  PtyPair pty;
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.slave_path()));
  ASSERT_TRUE(port.Apply({9600, 8, Parity::None, 1}));
  // All 256 values include LF, CR, XON (0x11) and XOFF (0x13), which a terminal that is not raw
  // could translate or swallow.
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
  EXPECT_EQ(port.Write(all), all.size());
  EXPECT_EQ(pty.Read(all.size()), all);
}

// A camera change or window close purges and closes the port right after the
// last frame: that frame must still reach the device.
TEST(SerialPort, PurgeAndCloseRightAfterAWriteKeepTheFrame) {
  PtyPair pty;
  const std::vector<uint8_t> frame{0xFF, 0x05, 0x00, 0x00, 0x00, 0x00, 0x05};
  std::vector<uint8_t> all;
  // Losing a frame on close would depend on timing, so it gets 500 chances to show. The 500 x 7 =
  // 3500 bytes are read only at the end, in one comparison.
  for (int round = 0; round < 500; ++round) {
    SerialPort port;
    ASSERT_TRUE(port.Open(pty.slave_path()));
    ASSERT_TRUE(port.Apply({9600, 8, Parity::None, 1}));
    ASSERT_EQ(port.Write(frame), frame.size());
    port.Purge();
    port.Close();
    all.insert(all.end(), frame.begin(), frame.end());
  }
  EXPECT_EQ(pty.Read(all.size()), all);
}

TEST(SerialPort, OpenIsExclusiveAndNeedsADevice) {
  PtyPair pty;
  SerialPort first, second;
  ASSERT_TRUE(first.Open(pty.slave_path()));
  // The pair holds its own descriptor on the slave and the first open still succeeded, so it is
  // the port's lock that refuses this one. Close() has to release it for the reopening below.
  EXPECT_FALSE(second.Open(pty.slave_path()));
  first.Close();
  EXPECT_TRUE(second.Open(pty.slave_path()));

  dvr::testing::ScopedMachineRoot root;
  const auto file = root.path() / "plain";
  std::ofstream(file) << "x";
  SerialPort plain;
  EXPECT_FALSE(plain.Open(file));
  EXPECT_FALSE(plain.Open(root.path() / "missing"));
}

TEST(SerialPort, WriteStopsAtItsTimeOut) {
  PtyPair pty;  // nobody reads the master, so the line fills up
  SerialPort port;
  ASSERT_TRUE(port.Open(pty.slave_path()));
  ASSERT_TRUE(port.Apply({9600, 8, Parity::None, 1}));
  // The order is per-byte, then constant: the limit is 20 ms whatever the length, far too short
  // for 4 MiB that nobody drains.
  port.SetWriteTimeouts({0, 20});
  std::vector<uint8_t> big(4 << 20, 0x55);
  // The count is what the queue took before the limit passed, so it lies strictly between nothing
  // and everything.
  const size_t n = port.Write(big);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, big.size());
}

TEST(ComPorts, MapComesFromPortsIniWithTtySDefault) {
  dvr::testing::ScopedMachineRoot root;
  // Without an entry, COM n is /dev/ttyS(n-1), because ttyS numbers start at 0.
  EXPECT_EQ(ComPortDevice(1), "/dev/ttyS0");
  EXPECT_EQ(ComPortDevice(4), "/dev/ttyS3");
  PtyPair pty;
  pty.MapAsCom(3, root.path());
  EXPECT_EQ(ComPortDevice(3), pty.slave_path());
  // An entry for COM3 leaves the default of the other numbers in place.
  EXPECT_EQ(ComPortDevice(2), "/dev/ttyS1");

  SerialPort port;
  ASSERT_TRUE(OpenComPort(3, port));
  ASSERT_TRUE(port.Apply({9600, 8, Parity::None, 1}));
  const std::vector<uint8_t> frame{0xFF, 0x0D, 0x0A};
  EXPECT_EQ(port.Write(frame), 3u);
  EXPECT_EQ(pty.Read(3), frame);
}

}  // namespace
}  // namespace dvr::serial
