// The transport to the box's driver: opening, packets and the frame read's
// six attempts with their sizes.
#include <gtest/gtest.h>

#include "device/go7007_port.h"
#include "device/go7007_status.h"
#include "fake_connection.h"

namespace dvr::usb {
namespace {

using testing::FakeDriver;
using testing::FakeLink;
using testing::InstalledDriver;

// Builds a transport frame whose header declares one length, low byte first in its first four
// bytes, while `payload` sets how many bytes really follow. Keeping the two apart lets a test make
// a header that lies.
std::vector<std::uint8_t> Frame(std::uint32_t declared, std::uint32_t payload) {
  std::vector<std::uint8_t> f(kTransportHeaderBytes + payload, 0x5A);
  for (int i = 0; i < 4; ++i) f[i] = static_cast<std::uint8_t>(declared >> (8 * i));
  return f;
}

// A missing driver and a missing box give the same code.
TEST(Go7007PortTest, OpenNeedsAnInstalledDriverAndABoxAtThatIndex) {
  CGo7007Port port;
  EXPECT_EQ(port.Open(1, 0), kGoNoInterface);
  FakeLink link;
  FakeDriver driver(link);
  InstalledDriver installed(&driver);
  EXPECT_EQ(port.Open(1, 1), kGoNoInterface);
  EXPECT_EQ(port.Open(1, 0), kGoOk);
  EXPECT_TRUE(port.IsOpen());
  const std::uint8_t packet[8] = {2};
  EXPECT_EQ(port.Write(packet, 8), kGoOk);
  link.failWrites = true;
  EXPECT_EQ(port.Write(packet, 8), kGoTransferFailed);
  port.Close();
  // Writes are still set to fail here, so kGoPortClosed rather than kGoTransferFailed shows that
  // the closed port is noticed before the connection is used.
  EXPECT_EQ(port.Write(packet, 8), kGoPortClosed);
  std::uint32_t n = 2;
  std::uint8_t answer[2];
  EXPECT_EQ(port.Control(packet, 8, answer, &n), kGoPortClosed);
}

// Each mismatched frame uses up one attempt. The first read asks for 126720 - 10 bytes, the later
// ones for 126720 - 9.
TEST(Go7007PortTest, FrameReadAsksTenBytesShortThenNineAndGivesUpAfterSix) {
  FakeLink link;
  FakeDriver driver(link);
  InstalledDriver installed(&driver);
  CGo7007Port port;
  ASSERT_EQ(port.Open(1, 0), kGoOk);
  std::vector<std::uint8_t> buffer(126720);
  std::uint32_t payload = 0;
  for (int i = 0; i < 6; ++i) link.reads.push_back(Frame(1000, 999));  // header says one byte more
  EXPECT_EQ(port.ReadFrame(buffer.data(), 126720, &payload), kGoLengthMismatch);
  ASSERT_EQ(link.readSizes.size(), 6u);
  EXPECT_EQ(link.readSizes[0], 126710u);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(link.readSizes[i], 126711u);

  link.readSizes.clear();
  // The mismatched first frame is skipped and the matching second one ends the loop, leaving four
  // attempts unused.
  link.reads = {Frame(7, 6), Frame(500, 500)};
  EXPECT_EQ(port.ReadFrame(buffer.data(), 126720, &payload), kGoOk);
  EXPECT_EQ(payload, 500u);
  EXPECT_EQ(link.readSizes.size(), 2u);
  // A header claiming more than the buffer holds is never taken.
  link.reads = {Frame(0xFFFFFFF0u, 10), Frame(0xFFFFFFF0u, 10), Frame(0xFFFFFFF0u, 10),
                Frame(0xFFFFFFF0u, 10), Frame(0xFFFFFFF0u, 10), Frame(0xFFFFFFF0u, 10)};
  // The declared length is close to the top of 32 bits, where adding to it can wrap round to a
  // small number. These six attempts also empty the list, so the next call fails in the read
  // itself and gets a different code.
  EXPECT_EQ(port.ReadFrame(buffer.data(), 126720, &payload), kGoLengthMismatch);
  EXPECT_EQ(port.ReadFrame(buffer.data(), 126720, &payload), kGoReadFailed);  // nothing waiting
}

}  // namespace
}  // namespace dvr::usb
