// I2C over the chip's pins: pin-state bytes and records, and transfers to the
// simulated box's decoder (probe addresses, colour registers, the decoder
// table and its limits, a slave that stops acknowledging).
#include <gtest/gtest.h>

#include "device/go7007_status.h"
#include "device/gpio_i2c.h"
#include "fake_connection.h"
#include "scenario/scenario.h"
#include "decoder_model.h"
#include "usb_capture_box.h"

namespace dvr::usb {
namespace {

using testing::FakeDriver;
using testing::FakeLink;
using testing::InstalledDriver;

// Bit 7 of this register is set while the video signal is lost and clear once it returns.
constexpr std::uint8_t kStatusRegister = 0x01;

// Joins bytes 2i and 2i+1, low byte first, so 0x39 0x01 at offset 10 gives word 5 = 0x139. The
// index isn't checked: the packet must hold at least 2i+2 bytes.
std::uint16_t Word(const std::vector<std::uint8_t>& p, int i) {
  return static_cast<std::uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
}

// The four calls build on one another, because a pin given 255 keeps its last state. A 0 on the
// first pin clears bit 4 (0xE0). A 3 sets it again and adds bit 0 (0xF1), but that extra bit lasts
// for one byte only, so the next call gives 0xF0. The port is never opened; neither building
// states nor packing records needs a connection.
TEST(GpioI2cTest, PinStateBytesRememberReleaseForSample) {
  CGo7007Port port;
  CGpioI2c i2c(port);
  EXPECT_EQ(i2c.GpioByte(2, 2, 2, 2), 0xF0);
  EXPECT_EQ(i2c.GpioByte(0, 2, 255, 255), 0xE0);
  EXPECT_EQ(i2c.GpioByte(3, 255, 255, 255), 0xF1);
  EXPECT_EQ(i2c.GpioByte(255, 255, 255, 255), 0xF0) << "3 is kept as 2";
  std::uint16_t record[kGpioRecordWords];
  const std::uint8_t bytes[3] = {0x11, 0x22, 0x33};
  // The result counts words: two of header plus the bytes packed in pairs, low byte first. Three
  // bytes make 2 + 2 = 4 words, the odd last byte padded with zero. The low bits of word 1 hold
  // the byte count, as in 0x103 for three and 0x0C82 for two.
  EXPECT_EQ(CGpioI2c::PackGpioRecord(record, bytes, 3, 0), 4);
  EXPECT_EQ(record[0], 0x0401);
  EXPECT_EQ(record[1], 0x103);
  EXPECT_EQ(record[2], 0x2211);
  EXPECT_EQ(record[3], 0x0033);
  EXPECT_EQ(CGpioI2c::PackGpioRecord(record, bytes, 0, 1), 2);
  EXPECT_EQ(record[1], 0x0C40);
  CGpioI2c::PackGpioRecord(record, bytes, 2, 2);
  EXPECT_EQ(record[1], 0x0C82);
}

// The fake link acknowledges by default with two zero bytes, so the first write succeeds and its
// 87 pin states can be read back from the two recorded packets. The record begins at word 4, after
// an 8-byte packet header, which puts its word 1 at packet word 5.
TEST(GpioI2cTest, ByteWriteIsTwoRecordsOfFiftySevenAndThirtyPinStates) {
  FakeLink link;
  FakeDriver driver(link);
  InstalledDriver installed(&driver);
  CGo7007Port port;
  ASSERT_EQ(port.Open(1, 0), kGoOk);
  CGpioI2c i2c(port);
  const std::uint8_t reg = 0x10, value = 0x20;
  EXPECT_EQ(i2c.I2cWrite(0x88, &reg, 1, &value, 1, 0), kGoOk);
  ASSERT_EQ(link.controlled.size(), 2u);
  EXPECT_EQ(Word(link.controlled[0], 0), 11);                 // packet type
  EXPECT_EQ(Word(link.controlled[0], 5), 0x100 + 57);         // record word 1
  EXPECT_EQ(Word(link.controlled[1], 5), 0x100 + 30);
  link.answer = {1, 0};  // no acknowledge sampled
  EXPECT_EQ(i2c.I2cWrite(0x88, &reg, 1, &value, 1, 0), kGoWrongAnswer);
  link.answer = {0};  // one byte: wrong length
  EXPECT_EQ(i2c.I2cWrite(0x88, &reg, 1, &value, 1, 0), kGoWrongAnswer);
}

// With these one-byte entries a table takes two records per entry plus one: 511 entries give 1023
// records, and 512 give 1025, which is refused. The empty link after the refusals shows that the
// limits are tested before anything goes to the driver.
TEST(GpioI2cTest, DecoderTableLimitsAreCheckedBeforeSending) {
  FakeLink link;
  FakeDriver driver(link);
  InstalledDriver installed(&driver);
  CGo7007Port port;
  ASSERT_EQ(port.Open(1, 0), kGoOk);
  CGpioI2c i2c(port);
  std::vector<DecoderTableEntry> entries(1000, DecoderTableEntry{2, 1, 0x44, 1});
  EXPECT_EQ(i2c.WriteDecoderTable(0x88, entries.data(), 1000), kGoBadTable);
  EXPECT_EQ(i2c.WriteDecoderTable(0x88, entries.data(), 0), kGoBadTable);
  EXPECT_EQ(i2c.WriteDecoderTable(0x88, nullptr, 3), kGoBadTable);
  EXPECT_EQ(i2c.WriteDecoderTable(0x88, entries.data(), 512), kGoBadTable) << "1025 records";
  EXPECT_TRUE(link.controlled.empty());
  EXPECT_EQ(i2c.WriteDecoderTable(0x88, entries.data(), 511), kGoOk);
  ASSERT_EQ(link.controlled.size(), 1u);
  EXPECT_EQ(Word(link.controlled[0], 0), 12);
  EXPECT_EQ(Word(link.controlled[0], 2), 1023);
  EXPECT_EQ(link.controlled[0].size(), 8u + 1023 * 64);
  EXPECT_EQ(Word(link.controlled[0], 4), 0x2004);
  // A second field of 0 or 5 and a fourth field of 0 or 9 are refused, even in a table of one
  // entry; the accepted table above has 1 in both.
  for (auto bad : {DecoderTableEntry{2, 0, 1, 1}, DecoderTableEntry{2, 5, 1, 1}, DecoderTableEntry{2, 1, 1, 0},
                   DecoderTableEntry{2, 1, 1, 9}}) {
    EXPECT_EQ(i2c.WriteDecoderTable(0x88, &bad, 1), kGoBadTable);
  }
  // The first answer byte is fine here; a nonzero second byte alone is enough to fail the table.
  link.answer = {0, 1};
  EXPECT_EQ(i2c.WriteDecoderTable(0x88, entries.data(), 1), kGoWrongAnswer);
}

class BoxI2cTest : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT, since a fatal assertion returns from its function and can't be used
  // in a constructor.
  BoxI2cTest() : box_(clock_, scenario_), installed_(&box_) { EXPECT_EQ(port_.Open(1, 0), kGoOk); }
  std::uint32_t Read(std::uint8_t address, std::uint8_t reg, std::uint8_t* value, int stop = 1) {
    return i2c_.I2cRead(address, &reg, 1, value, 1, 2, stop);
  }

  // Declaration order matters: the box is built from the clock and the scenario, and must exist
  // before it is installed as the driver and the port opens. Destruction runs backwards, so the
  // driver is uninstalled before the box goes away.
  VirtualClock clock_;
  std::shared_ptr<sim::Scenario> scenario_ = std::make_shared<sim::Scenario>();
  sim::UsbCaptureBox box_;
  InstalledDriver installed_;
  CGo7007Port port_;
  CGpioI2c i2c_{port_};
};

// The value is preset to 0x5A so that a read which leaves the buffer untouched can't pass. A
// missing acknowledge doesn't fail a read: it still returns kGoOk, and only the 0xFF shows that
// nobody answered.
TEST_F(BoxI2cTest, OnlyTheDecoderAddressAnswers) {
  std::uint8_t value = 0x5A;
  EXPECT_EQ(Read(0x88, 0x00, &value), kGoOk);
  EXPECT_EQ(value, sim::kDecoderId);
  EXPECT_EQ(value / 8, 0x19);
  value = 0x5A;
  EXPECT_EQ(Read(0x88, 0x00, &value, 2), kGoOk) << "register phase ended by a stop";
  EXPECT_EQ(value, sim::kDecoderId);
  // Nobody at these addresses: the data line stays released, the byte
  // reads as all ones.
  for (std::uint8_t silent : {0x78, 0x42}) {
    value = 0x5A;
    EXPECT_EQ(Read(silent, 0x02, &value), kGoOk);
    EXPECT_EQ(value, 0xFF) << "silent address " << int{silent};
  }
}

// One register byte followed by two values fills consecutive registers, 0x10 and then 0x11.
// Brightness is stored as two's complement: -10 is 256 - 10 = 0xF6.
TEST_F(BoxI2cTest, WritesReachTheDecoderRegistersAndTwoByteReadsFollow) {
  const std::uint8_t reg = 0x10, values[2] = {0xF6, 0x70};  // brightness -10, contrast 0x70
  EXPECT_EQ(i2c_.I2cWrite(0x88, &reg, 1, values, 2, 0), kGoOk);
  EXPECT_EQ(box_.DecoderRegister(0x10), 0xF6);
  EXPECT_EQ(box_.DecoderRegister(0x11), 0x70);
  std::uint8_t back[2] = {};
  EXPECT_EQ(i2c_.I2cRead(0x88, &reg, 1, back, 2, 0, 1), kGoOk);
  EXPECT_EQ(back[0], 0xF6);
  EXPECT_EQ(back[1], 0x70);
}

// The register still reads 0x00 after the failed write, so the refused value never arrived. Once
// the fault is cleared the same table entry goes through without reopening the port.
TEST_F(BoxI2cTest, ASlaveThatStopsAcknowledgingFailsWritesAndTables) {
  scenario_->AddFault("usb_nak", 0);
  const std::uint8_t reg = 0x10, value = 0x05;
  EXPECT_EQ(i2c_.I2cWrite(0x88, &reg, 1, &value, 1, 0), kGoWrongAnswer);
  EXPECT_EQ(box_.DecoderRegister(0x10), 0x00);
  const DecoderTableEntry entry{0x10, 1, 0x05, 1};
  EXPECT_EQ(i2c_.WriteDecoderTable(0x88, &entry, 1), kGoWrongAnswer);
  scenario_->ClearFaults();
  EXPECT_EQ(i2c_.WriteDecoderTable(0x88, &entry, 1), kGoOk);
  EXPECT_EQ(box_.DecoderRegister(0x10), 0x05);
  EXPECT_EQ(box_.ChipRegister(0xBF3C), 0);
}

// Writing 0x20 first makes the reset visible: after pin 3 goes low and high again the register
// holds 0x80.
TEST_F(BoxI2cTest, ResetPinRestoresDefaultsAndEnablePinGatesVideo) {
  const std::uint8_t reg = 0x13, value = 0x20;
  ASSERT_EQ(i2c_.I2cWrite(0x88, &reg, 1, &value, 1, 0), kGoOk);
  EXPECT_EQ(i2c_.SetPin(3, 0), kGoOk);
  std::uint8_t read = 0;
  EXPECT_EQ(Read(0x88, 0x13, &read), kGoOk);
  EXPECT_EQ(read, 0xFF) << "held in reset, the decoder does not answer";
  EXPECT_EQ(i2c_.SetPin(3, 1), kGoOk);
  EXPECT_EQ(box_.DecoderResets(), 1);
  EXPECT_EQ(box_.DecoderRegister(0x13), 0x80);
  EXPECT_EQ(i2c_.SetPin(2, 0), kGoOk);
  EXPECT_FALSE(box_.DecoderEnabled());
  EXPECT_EQ(i2c_.SetPin(2, 1), kGoOk);
  EXPECT_TRUE(box_.DecoderEnabled());
  // Matches the four SetPin calls above; an I2C write travels as packet type 11 and isn't counted
  // here.
  EXPECT_EQ(box_.Packets(3), 4);
}

TEST_F(BoxI2cTest, LossShowsInRegisterOneBitSeven) {
  scenario_->SetSignal(1, 0, false);
  std::uint8_t value = 0;
  EXPECT_EQ(Read(0x88, 0x01, &value), kGoOk);
  EXPECT_EQ(value & 0x80, 0x80);
  scenario_->SetSignal(1, 0, true);
  EXPECT_EQ(Read(0x88, 0x01, &value), kGoOk);
  EXPECT_EQ(value & 0x80, 0);
  // A decoder that stops acknowledging reads as 0xFF: loss, not video.
  scenario_->AddFault("usb_nak", 0);
  // Cleared first, so the 0xFF must come from the read itself. Its bit 7 is set, which lets a
  // caller testing that bit alone treat a silent decoder as signal loss.
  value = 0;
  EXPECT_EQ(i2c_.I2cRead(0x88, &kStatusRegister, 1, &value, 1, 0, 1), kGoOk);
  EXPECT_EQ(value, 0xFF);
  scenario_->ClearFaults();
  EXPECT_EQ(i2c_.I2cRead(0x88, &kStatusRegister, 1, &value, 1, 0, 1), kGoOk);
  EXPECT_EQ(value & 0x80, 0);
}

}  // namespace
}  // namespace dvr::usb
