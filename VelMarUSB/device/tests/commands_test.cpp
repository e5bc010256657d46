// The chip device's command operation and register access over a scripted
// driver; notice reads, the raw payload, the sequence header, the stream's
// text and the notice window over the simulated box; and the quantisers a
// heavy notice load raises.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "device_fixture.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"

namespace dvr::usb {
namespace {

using testing::BoxConfig;
using testing::DeviceTest;
using testing::FakeDriver;
using testing::FakeLink;
using testing::InstalledDriver;

// The top byte is widened to unsigned before its shift: as an int, 0x80 or more shifted by 24
// would run into the sign bit. `at + 3` must lie inside the packet; nothing here checks it.
std::uint32_t Le32(const std::vector<std::uint8_t>& p, std::size_t at) {
  return static_cast<std::uint32_t>(p[at] | p[at + 1] << 8 | p[at + 2] << 16) |
         static_cast<std::uint32_t>(p[at + 3]) << 24;
}
// Low byte first: 0x34, 0x12 reads as 0x1234.
std::uint16_t Le16(const std::vector<std::uint8_t>& p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8);
}

// A device over the scripted driver; the packets of its opening forgotten.
class CommandTest : public ::testing::Test {
 protected:
  // The driver must be installed before the body runs, because building the device already opens
  // its port.
  CommandTest() : installed_(&driver_) {
    const auto init = sim::SyntheticInitFile();
    device_ = std::make_unique<CGo7007Device>(clock_, init.data(), init.size(), 0, 1);
    link_.written.clear();
  }
  // The packets one command wrote and controlled.
  std::uint32_t Run(int sub, std::vector<std::uint16_t> data = {}, std::uint16_t* answer = nullptr) {
    // Clearing both lists makes index 0 the command's own first packet. The scripted answer and
    // the failure switches stay as the test set them.
    link_.written.clear();
    link_.controlled.clear();
    return device_->Command(sub, data.empty() ? nullptr : data.data(), answer);
  }

  // Destruction runs upwards from the last member, so the device goes while the driver, link and
  // clock it works over still exist.
  VirtualClock clock_;
  FakeLink link_;
  FakeDriver driver_{link_};
  InstalledDriver installed_;
  std::unique_ptr<CGo7007Device> device_;
};

TEST_F(CommandTest, PacketCommandsSendTheirTypesParametersAndPayloads) {
  ASSERT_TRUE(device_->IsOpen());
  // `length` includes the 8-byte header of type and parameter: 200 is 8 + 192 payload bytes, 72 is
  // 8 + 64, 12 is 8 + 4.
  struct Case {
    int sub;
    std::vector<std::uint16_t> data;
    std::uint32_t type, parameter, length;
  } cases[] = {{0, {}, 5, 0, 8},      {1, {}, 5, 1, 8},       {2, {}, 5, 2, 8},
               {3, {}, 10, 0, 8},     {5, {}, 10, 2, 200},    {6, {0x1234, 0x5678}, 10, 3, 72},
               {17, {0x5678, 0x1234}, 10, 5, 12}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sub);
    EXPECT_EQ(Run(k.sub, k.data), kGoOk);
    // Must be an ASSERT: the next line indexes the list, which is empty if nothing was sent.
    ASSERT_EQ(link_.written.size(), 1u);
    const auto& p = link_.written[0];
    EXPECT_EQ(Le32(p, 0), k.type);
    EXPECT_EQ(Le32(p, 4), k.parameter);
    EXPECT_EQ(p.size(), k.length);
  }
  Run(5);
  const auto& test = link_.written[0];
  EXPECT_EQ(Le16(test, 8), 0xAA55);
  EXPECT_EQ(Le16(test, 10), 0xBE22);
  // From the third word to the 32nd each word holds its own index; the 32 after them alternate,
  // 0x55AA on even indexes.
  for (int i = 2; i < 32; ++i) EXPECT_EQ(Le16(test, 8 + 2 * i), i);
  for (int i = 32; i < 64; ++i) EXPECT_EQ(Le16(test, 8 + 2 * i), i % 2 == 0 ? 0x55AA : 0xAA55) << i;
  // Offset 136 is the header's 8 bytes plus the 64 words (128 bytes) checked above; the repeated
  // 64 bytes bring the packet to 200.
  EXPECT_TRUE(std::equal(test.begin() + 8, test.begin() + 72, test.begin() + 136)) << "the first 64 bytes again";
  Run(6, {0x1234, 0x5678});
  EXPECT_EQ(Le16(link_.written[0], 8), 0x1234);
  EXPECT_EQ(Le16(link_.written[0], 10), 0x5678);
  // The low word comes first in the data, so 0x5678, 0x1234 goes out as 0x12345678.
  Run(17, {0x5678, 0x1234});
  EXPECT_EQ(Le32(link_.written[0], 8), 0x12345678u);
  // Unknown numbers, in a gap, past the end or negative, succeed without sending, so kGoOk alone
  // does not prove that a packet went out.
  for (int other : {4, 18, -1}) {
    EXPECT_EQ(Run(other), kGoOk);
    EXPECT_TRUE(link_.written.empty() && link_.controlled.empty()) << other;
  }
  link_.failWrites = true;
  EXPECT_EQ(Run(0), kGoFailed);
}

TEST_F(CommandTest, FrameParameterCommandNeedsBlockA) {
  // The command takes its value from the stored block A, so without one it is refused before
  // anything is written.
  EXPECT_EQ(Run(8), kGoNoBlockA);
  EXPECT_TRUE(link_.written.empty());
  // One device takes both blocks in turn, so the second pass also shows that a new block replaces
  // the old. Selector 1 is sent as 0, selector 2 as 1.
  for (std::uint8_t selector : {1, 2}) {
    EncoderConfig c = BoxConfig();
    c.SetU8(cfg::kFrameSelector, selector);
    device_->SetSystemConfig(c.bytes + kBlockA);
    ASSERT_EQ(Run(8), kGoOk);
    ASSERT_EQ(link_.written.size(), 1u);
    EXPECT_EQ(Le32(link_.written[0], 0), 10u);
    EXPECT_EQ(Le32(link_.written[0], 4), 4u);
    EXPECT_EQ(Le16(link_.written[0], 8), selector == 1 ? 0 : 1);
  }
}

TEST_F(CommandTest, RegistersDirectlyInListsAndThroughTheIndirectWindow) {
  std::uint16_t answer[4] = {};
  // Scripted answers are raw bytes, low byte first.
  link_.answer = {0x34, 0x12};
  ASSERT_EQ(Run(kCmdReadRegister, {0xC002}, answer), kGoOk);
  EXPECT_EQ(answer[0], 0x1234);
  ASSERT_EQ(link_.controlled.size(), 1u);
  EXPECT_EQ(Le32(link_.controlled[0], 0), 8u);
  EXPECT_EQ(Le32(link_.controlled[0], 4), 0xC002u);

  ASSERT_EQ(Run(kCmdWriteRegister, {0xC003, 0xBEEF}), kGoOk);
  ASSERT_EQ(link_.written.size(), 1u);
  EXPECT_EQ(link_.written[0].size(), 10u);
  EXPECT_EQ(Le32(link_.written[0], 0), 9u);
  EXPECT_EQ(Le32(link_.written[0], 4), 0xC003u);
  EXPECT_EQ(Le16(link_.written[0], 8), 0xBEEF);

  link_.answer = {1, 0, 2, 0};
  // The first data word is the number of registers; it becomes the packet's parameter, and the
  // register numbers form the payload.
  ASSERT_EQ(Run(kCmdReadRegisterList, {2, 0xC002, 0xC004}, answer), kGoOk);
  EXPECT_EQ(answer[0], 1);
  EXPECT_EQ(answer[1], 2);
  EXPECT_EQ(Le32(link_.controlled[0], 0), 6u);
  EXPECT_EQ(Le32(link_.controlled[0], 4), 2u);
  EXPECT_EQ(Le16(link_.controlled[0], 10), 0xC004);

  ASSERT_EQ(Run(kCmdWriteRegisterList, {2, 0xC002, 7, 0xC004, 9}), kGoOk);
  EXPECT_EQ(Le32(link_.written[0], 0), 7u);
  EXPECT_EQ(Le32(link_.written[0], 4), 2u);
  // The pairs lie register, value, register, value from offset 8, so the second value is at 8 + 3
  // * 2 = 14.
  EXPECT_EQ(Le16(link_.written[0], 14), 9);

  // Indirect access only once it is switched on, and off again.
  EXPECT_EQ(Run(kCmdIndirectRead, {0x0100}, answer), kGoFailed);
  EXPECT_EQ(Run(kCmdIndirectWrite, {0x0100, 5}), kGoFailed);
  // Run emptied both lists at its start, so this speaks for the refused write just above.
  EXPECT_TRUE(link_.written.empty() && link_.controlled.empty()) << "nothing sent";
  EXPECT_EQ(Run(kCmdIndirectOff), kGoOk);
  EXPECT_TRUE(link_.controlled.empty()) << "off when off: nothing sent";
  // Switching on reads 0xFFF8 and writes it back with bit 2 set, the other bits kept: 1 becomes 5.
  // Switching off below turns 5 back into 1.
  link_.answer = {0x01, 0x00};
  ASSERT_EQ(Run(kCmdIndirectOn), kGoOk);
  EXPECT_EQ(Le32(link_.controlled[0], 4), 0xFFF8u);
  EXPECT_EQ(Le32(link_.written[0], 4), 0xFFF8u);
  EXPECT_EQ(Le16(link_.written[0], 8), 0x0005);
  link_.answer = {0x78, 0x56};
  ASSERT_EQ(Run(kCmdIndirectRead, {0x0100}, answer), kGoOk);
  EXPECT_EQ(answer[0], 0x5678);
  // An indirect read writes the wanted address to 0xFFF0, then reads the value from 0xFFF1.
  ASSERT_EQ(link_.written.size(), 1u);
  EXPECT_EQ(Le32(link_.written[0], 4), 0xFFF0u);
  EXPECT_EQ(Le16(link_.written[0], 8), 0x0100);
  EXPECT_EQ(Le32(link_.controlled[0], 4), 0xFFF1u);
  ASSERT_EQ(Run(kCmdIndirectWrite, {0x0100, 0x4321}), kGoOk);
  // An indirect write goes the other way round: the value to 0xFFF1 first, then the address with
  // bit 15 set, 0x0100 | 0x8000 = 0x8100.
  ASSERT_EQ(link_.written.size(), 2u);
  EXPECT_EQ(Le32(link_.written[0], 4), 0xFFF1u);
  EXPECT_EQ(Le16(link_.written[0], 8), 0x4321);
  EXPECT_EQ(Le32(link_.written[1], 4), 0xFFF0u);
  EXPECT_EQ(Le16(link_.written[1], 8), 0x8100);
  link_.answer = {0x05, 0x00};
  ASSERT_EQ(Run(kCmdIndirectOff), kGoOk);
  EXPECT_EQ(Le16(link_.written[0], 8), 0x0001);
  EXPECT_EQ(Run(kCmdIndirectRead, {0x0100}, answer), kGoFailed);

  link_.failControls = true;
  EXPECT_EQ(Run(kCmdReadRegister, {0xC002}, answer), kGoFailed);
}

TEST_F(CommandTest, RegisterSelfTestWritesReadsBackAndCompares) {
  // Maps the Windows path below into a test directory, so it must stand before the list is
  // written.
  dvr::testing::ScopedMachineRoot root;
  EXPECT_EQ(Run(kCmdRegisterSelfTest), kGoFailed) << "no list";
  // The temporary stream closes at the end of this statement, so the whole list is on disk before
  // the command reads it. Numbers are hexadecimal; the indented c003 line is skipped.
  std::ofstream(MapWindowsPath("c:\\reglist.txt")) << "c002 14b4\n  c003 1\nc004 3c5a\n-\nc005 2\n";
  link_.answer = {0xB4, 0x14, 0x5A, 0x3C};
  ASSERT_EQ(Run(kCmdRegisterSelfTest), kGoOk);
  ASSERT_EQ(link_.written.size(), 1u);
  EXPECT_EQ(Le32(link_.written[0], 0), 7u);
  EXPECT_EQ(Le32(link_.written[0], 4), 2u) << "the blank line passed over, '-' ends the list";
  EXPECT_EQ(Le16(link_.written[0], 8), 0xC002);
  // Offset 14 is the second pair's value; it belongs to c004 because c003 took no place in the
  // packet.
  EXPECT_EQ(Le16(link_.written[0], 14), 0x3C5A);
  ASSERT_EQ(link_.controlled.size(), 1u);
  EXPECT_EQ(Le32(link_.controlled[0], 0), 6u);
  // One bit differs in the second value, 0x3C5B for 0x3C5A.
  link_.answer = {0xB4, 0x14, 0x5B, 0x3C};
  EXPECT_EQ(Run(kCmdRegisterSelfTest), kGoFailed) << "a register that reads back otherwise";
}

TEST(CommandWithoutABoxTest, APortThatCannotBeReopenedRefusesEveryCommand) {
  VirtualClock clock;
  const auto init = sim::SyntheticInitFile();
  CGo7007Device device(clock, init.data(), init.size(), 0, 1);
  EXPECT_FALSE(device.IsOpen());
  // A port that is not open has its own status, apart from the kGoFailed of a transfer that fails.
  EXPECT_EQ(device.Command(0, nullptr, nullptr), kGoNotOpened);
}

// The load must exceed 50; 50 itself changes nothing. The cap also applies to values already above
// it: 27 + 5 = 32 becomes 30, and 31 comes down to 30.
TEST(QuantiserBoostTest, AboveALoadOfFiftyEachGoesUpByFiveToThirtyAtMost) {
  struct Case {
    int q[3];
    std::uint64_t load;
    int expect[3];
  } cases[] = {{{27, 27, 27}, 51, {30, 30, 30}},
               {{27, 27, 27}, 50, {27, 27, 27}},
               {{2, 20, 25}, 51, {7, 25, 30}},
               {{31, 31, 31}, 200, {30, 30, 30}}};
  for (const Case& k : cases) {
    // BoostQuantisers changes its array in place, so it gets a copy of the case.
    int q[3] = {k.q[0], k.q[1], k.q[2]};
    BoostQuantisers(q, k.load);
    EXPECT_EQ(std::vector<int>(q, q + 3), std::vector<int>(k.expect, k.expect + 3)) << k.q[1] << " at " << k.load;
  }
}

TEST_F(DeviceTest, NoticeReadsGoThroughTheScratchArea) {
  auto d = Make();
  std::uint8_t answer[24];
  std::uint32_t length = 0;
  EXPECT_EQ(d->ReadInterrupt(answer, &length), kGoNotRunning);
  Configure(*d);
  ProbeOutsideClock(*d);
  ASSERT_EQ(d->StartEncoder(), kGoOk);
  ASSERT_EQ(d->ReadInterrupt(answer, &length), kGoOk);
  EXPECT_EQ(length, 24u);
  EXPECT_EQ(answer[0], 0xFF) << "nothing to report";
  EXPECT_EQ(answer[1], 0xFF);
  // The fault holds from scenario time 0, so the very next read meets it.
  scenario_->AddFault("usb_control_fail", 0);
  EXPECT_EQ(d->ReadInterrupt(answer, &length), kGoTransferFailed);
}

// The chip's own pictures as it sent them: a key picture behind the stream
// descriptor, the others bare; each given out once.
TEST_F(DeviceTest, RawFramesAreTheChipsPicturesWithTheDescriptorOnKeys) {
  auto d = Make();
  const std::uint8_t* raw = nullptr;
  std::uint32_t size = 0;
  EXPECT_EQ(d->GetRawFrame(&raw, &size), kGoNotRunning);
  Configure(*d);
  ProbeOutsideClock(*d);
  ASSERT_EQ(d->StartEncoder(), kGoOk);
  EXPECT_EQ(d->GetRawFrame(&raw, &size), kGoNothing);
  // At 29.97 pictures a second, 400 ms yields about 11, with a key every 6: hence the lower bounds
  // at the end.
  clock_.Advance(400);
  int keys = 0, compared = 0;
  for (;;) {
    FrameRead f = Blank();
    if (d->ReadFrame(&f) != kGoDelivered) break;
    const std::vector<std::uint8_t> chip = box_.RawPicture(f.picture.number * 2);  // numbered by field
    ASSERT_FALSE(chip.empty());
    // The size is added to, not overwritten: starting from 5, the result is 5 + descriptor +
    // picture. Callers must set it to 0 to get the plain length.
    size = 5;
    ASSERT_EQ(d->GetRawFrame(&raw, &size), kGoDelivered);
    // Only key pictures have the 24-byte descriptor in front, so the chip's bytes start at `raw +
    // front`.
    const std::uint32_t front = f.picture.type == kPictureI ? 24 : 0;
    ASSERT_EQ(size, 5 + front + chip.size());
    if (front) {
      ++keys;
      EXPECT_EQ(std::vector<std::uint8_t>(raw, raw + 4), (std::vector<std::uint8_t>{0, 0, 1, 0xF1}));
      EXPECT_EQ(raw[5], 4 + 0x40) << "the format code as the reader's";
      // Width and height are given in 16-pixel blocks: 22 and 15.
      EXPECT_EQ(raw[10], 352 / 16);
      EXPECT_EQ(raw[14], 240 / 16);
    }
    EXPECT_TRUE(std::equal(chip.begin(), chip.end(), raw + front)) << f.picture.number;
    size = 0;
    EXPECT_EQ(d->GetRawFrame(&raw, &size), kGoNothing) << "given out once";
    ++compared;
  }
  EXPECT_GE(compared, 10);
  EXPECT_GE(keys, 1);
}

// Reads that ask for headers: the first frame carries the sequence header,
// which the device keeps; a key frame carries the stream's text.
TEST_F(DeviceTest, SequenceHeaderAndTextWhenTheReadsAskForHeaders) {
  auto d = Make();
  std::uint8_t header[256];
  std::uint32_t length = 0;
  EXPECT_EQ(d->GetSequenceHeader(header, &length), kGoNotRunning);
  EXPECT_EQ(d->SetStreamText("before"), kGoNotRunning);
  Configure(*d);
  ProbeOutsideClock(*d);
  ASSERT_EQ(d->StartEncoder(), kGoOk);
  // A read that delivers nothing returns an empty FrameRead, whose length of 0 ends the loops
  // below.
  auto read = [&](std::uint32_t mode) {
    FrameRead f = Blank(mode);
    return d->ReadFrame(&f) == kGoDelivered ? f : FrameRead{};
  };
  clock_.Advance(100);
  const FrameRead first = read(0);
  ASSERT_GT(first.length, 0u);
  ASSERT_EQ(d->GetSequenceHeader(header, &length), kGoDelivered);
  ASSERT_GT(length, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(header, header + 4), (std::vector<std::uint8_t>{0, 0, 1, 0x00}))
      << "a video object";
  // Compared before any further read, since each one refills the same bitstream buffer.
  EXPECT_TRUE(std::equal(header, header + length, bitstream_.begin())) << "the header in front of the first frame";

  const std::string text = "Box camera 1";
  EXPECT_EQ(d->SetStreamText(text.c_str()), kGoOk);
  ASSERT_EQ(d->ForceKeyFrame(), kGoOk);
  bool found = false;
  // Pictures queued before the request may come out first, so up to a second of virtual time is
  // drained for the key.
  for (int step = 0; step < 10 && !found; ++step) {
    clock_.Advance(100);
    for (FrameRead f = read(kNoSequenceHeader); f.length > 0; f = read(kNoSequenceHeader)) {
      if (f.picture.type != kPictureI) continue;
      const std::string bytes(bitstream_.begin(), bitstream_.begin() + f.length);
      EXPECT_NE(bytes.find(text), std::string::npos) << "the key frame's second header";
      found = true;
      break;
    }
  }
  EXPECT_TRUE(found);

  // The ring's reads ask for no headers: none is kept.
  d->StopEncoder();
  // The header kept from the first run does not survive the restart, or the last check would still
  // find it.
  ASSERT_EQ(d->StartEncoder(), kGoOk);
  clock_.Advance(100);
  ASSERT_GT(read(kNoSequenceHeader | kNoSecondHeader).length, 0u);
  EXPECT_EQ(d->GetSequenceHeader(header, &length), kGoNothing);
}

// The notice window hears the chip's notices and the box's comings and
// goings.
TEST_F(DeviceTest, TheNoticeWindowHearsNoticesAndDeviceChanges) {
  auto d = Make();
  struct Message {
    std::uintptr_t window;
    std::uint32_t msg, wParam, lParam;
    bool operator==(const Message&) const = default;
  };
  // The poster may run on another thread than the test, so the list is touched only under this
  // mutex.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Message> got;
  const WindowPoster post = [&](std::uintptr_t w, std::uint32_t m, std::uint32_t a, std::uint32_t b) {
    std::lock_guard<std::mutex> g(mu);
    got.push_back({w, m, a, b});
    cv.notify_all();
  };
  // Window 0 and an empty poster are both refused.
  EXPECT_FALSE(d->RegisterWindow(0, post));
  EXPECT_FALSE(d->RegisterWindow(9, nullptr));
  ASSERT_TRUE(d->RegisterWindow(9, post));
  auto wait = [&](const Message& m) {
    // The whole list is searched, so neither order nor an arrival before the wait matters. The 20
    // seconds are real time, not the virtual clock's.
    std::unique_lock<std::mutex> g(mu);
    return cv.wait_for(g, std::chrono::seconds(20),
                       [&] { return std::find(got.begin(), got.end(), m) != got.end(); });
  };
  box_.RaiseNotice(257, 3);
  EXPECT_TRUE(wait({9, kPortixNotify, 257, 3}));
  box_.Unplug();
  // One unplugging gives two messages: the system's device change and the device's own notice.
  EXPECT_TRUE(wait({9, kDeviceChange, kDeviceRemoveComplete, 0}));
  EXPECT_TRUE(wait({9, kPortixNotify, kNoticeBoxGone, 0}));
  box_.Plug();
  EXPECT_TRUE(wait({9, kDeviceChange, kDeviceArrival, 0}));
  // Destroyed by hand: the device was declared first and would otherwise outlive the mutex,
  // condition variable and list that the poster refers to.
  d.reset();
}

}  // namespace
}  // namespace dvr::usb
