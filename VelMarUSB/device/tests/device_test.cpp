// The encoder chip device over the simulated box: probe, configuration
// blocks, start and its refusals, frames on the virtual clock, key-frame
// requests, quantiser feedback, a box nobody reads, raw pictures handed on
// unchanged, notices and removal.
#include <gtest/gtest.h>

#include "device_fixture.h"

namespace dvr::usb {
namespace {

using testing::BoxConfig;
using testing::DeviceTest;

TEST_F(DeviceTest, StartChecksItsBlocksTheDecoderAndTheInitFile) {
  auto d = Make();
  ASSERT_TRUE(d->IsOpen());
  EXPECT_EQ(box_.Packets(15), 1);
  const EncoderConfig c = BoxConfig();
  EXPECT_EQ(d->StartEncoder(), kGoNoBlockA);
  d->SetSystemConfig(c.bytes + kBlockA);
  EXPECT_EQ(d->StartEncoder(), kGoNoBlockB);
  d->SetStreamConfig(c.bytes + kBlockB, 2, 704);
  EXPECT_EQ(d->StartEncoder(), kGoNoBlockC);
  d->SetRateConfig(c.bytes + kBlockC);
  EXPECT_EQ(d->StartEncoder(), kGoFailed) << "no decoder probed";
  ProbeOutsideClock(*d);
  EXPECT_EQ(box_.DecoderResets(), 1);
  EXPECT_EQ(d->StopEncoder(), kGoOk) << "not running: nothing sent";
  EXPECT_EQ(box_.Packets(2), 0);

  auto bad = sim::SyntheticInitFile();
  bad.resize(bad.size() - 10);
  auto refused = Make(bad);
  Configure(*refused);
  ProbeOutsideClock(*refused);
  EXPECT_EQ(refused->StartEncoder(), kGoPortClosed) << "a malformed init file refuses the start";
  EXPECT_EQ(box_.Packets(1), 0);
  EXPECT_FALSE(refused->running());
}

// New rates while running apply at once; asked to, the encoder starts
// again on them (a fresh init stream); before the start nothing is sent.
TEST_F(DeviceTest, RateConfigurationRestartsTheEncoderWhenAsked) {
  struct Case {
    bool running, restart;
    int starts, quantiserI;  // init streams the box took, and its I quantiser
  } cases[] = {{true, false, 1, 5}, {true, true, 2, 9}, {false, true, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.running) + " " + std::to_string(k.restart));
    auto d = Make();
    EncoderConfig c = BoxConfig();
    c.SetU32(cfg::kBitRate, 0);  // fixed quantisers, so the init stream names them
    c.SetU8(cfg::kFixedQI, 5), c.SetU8(cfg::kFixedQP, 6), c.SetU8(cfg::kFixedQB, 7);
    Configure(*d, c);
    ProbeOutsideClock(*d);
    const int before = box_.Encoder().starts;
    if (k.running) {
      ASSERT_EQ(d->StartEncoder(), kGoOk);
    }
    c.SetU8(cfg::kFixedQI, 9), c.SetU8(cfg::kFixedQP, 10), c.SetU8(cfg::kFixedQB, 11);
    EXPECT_EQ(d->SetRateConfig(c.bytes + kBlockC, k.restart), kGoOk);
    EXPECT_EQ(box_.Encoder().starts - before, k.starts);
    if (k.running) {
      EXPECT_TRUE(d->running());
      EXPECT_EQ(box_.Encoder().quantiserI, k.quantiserI);
      clock_.Advance(100);
      EXPECT_FALSE(ReadAll(*d).empty()) << "pictures go on after the new rates";
      EXPECT_EQ(box_.Encoder().quantiserI, 9) << "the fixed quantisers reach the chip either way";
      EXPECT_EQ(d->StopEncoder(), kGoStopped);
    }
  }
}

TEST_F(DeviceTest, FramesComeTranscodedWithKeysByTheGopAndOnRequest) {
  auto d = Make();
  Configure(*d);
  ProbeOutsideClock(*d);
  ASSERT_EQ(d->StartEncoder(), kGoOk);
  const sim::UsbBoxEncoder e = box_.Encoder();
  EXPECT_TRUE(e.running);
  EXPECT_EQ(e.width, 352);
  EXPECT_EQ(e.height, 240);
  EXPECT_EQ(e.gopLength, 6);
  EXPECT_EQ(e.structure, 1);
  EXPECT_EQ(e.bufferSize, 4096u);
  EXPECT_EQ(box_.ChipRegister(0xDC04), 0x0040) << "decoder preparation";
  clock_.Advance(1000);
  auto frames = ReadAll(*d);
  ASSERT_EQ(frames.size(), 30u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].picture.type, i % 6 == 0 ? kPictureI : kPictureP) << i;
    EXPECT_NEAR(frames[i].time, (i + 1) * 1001 / 30000.0, 1e-6) << i;
    EXPECT_GT(frames[i].length, 0u);
  }
  EXPECT_EQ(bitstream_[0], 0);  // a picture start code, no sequence header in front
  // An RGB copy on request: bottom-up, so the camera's black band at the
  // top is the last row, the bright end of its field the first.
  std::vector<std::uint8_t> rgb(352 * 240 * 3, 0x77);
  FrameRead withRgb = Blank();
  withRgb.rgb = rgb.data();
  clock_.Advance(34);
  ASSERT_EQ(d->ReadFrame(&withRgb), kGoDelivered);
  const std::uint8_t* top = rgb.data() + 239 * 352 * 3 + 100 * 3;
  const std::uint8_t* bottom = rgb.data() + 100 * 3;
  EXPECT_TRUE(top[0] < 40 && top[1] < 40 && top[2] < 40) << int{top[0]} << " " << int{top[1]} << " " << int{top[2]};
  EXPECT_GT(bottom[0] + bottom[1] + bottom[2], 300) << int{bottom[0]} << " " << int{bottom[1]} << " " << int{bottom[2]};
  EXPECT_EQ(d->ForceKeyFrame(), kGoOk);
  clock_.Advance(67);
  frames = ReadAll(*d);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].picture.type, kPictureI);
  EXPECT_EQ(d->StopEncoder(), kGoStopped);
  EXPECT_FALSE(box_.Encoder().running);
  FrameRead f;
  EXPECT_EQ(d->ReadFrame(&f), kGoNotRunning);
}

TEST_F(DeviceTest, NoticesReachTheSinkAndLoadRaisesTheQuantisers) {
  auto d = Make();
  Configure(*d);
  ProbeOutsideClock(*d);
  ASSERT_EQ(d->StartEncoder(), kGoOk);
  std::uint32_t values[5];
  EXPECT_EQ(d->GetInterruptRecord(values), kGoNothing);
  box_.RaiseNotice(257, 3);
  ASSERT_TRUE(notices_.WaitFor(257));
  const std::uint32_t load[5] = {40, 30, 21, 8, 0};
  box_.RaiseNotice(3, 0, load);
  ASSERT_TRUE(notices_.WaitFor(3));
  ASSERT_EQ(d->GetInterruptRecord(values), kGoOk);
  EXPECT_EQ(values[0], 20u) << "halved for picture structure 1";
  EXPECT_EQ(values[1], 15u);
  EXPECT_EQ(values[2], 21u);
  EXPECT_EQ(values[3], 4u);
  int before[4];
  d->SentQuantisers(before);
  clock_.Advance(100);
  ASSERT_FALSE(ReadAll(*d).empty());
  int after[4];
  d->SentQuantisers(after);
  EXPECT_EQ(after[1], std::min(before[1] + 5, 30)) << "a load of 51 raises the quantisers";
  EXPECT_EQ(box_.Encoder().quantiserP, after[1]);
}

TEST_F(DeviceTest, RemovalIsPostedOnceAndTheHandlerCanStopAndClose) {
  auto d = Make();
  Configure(*d);
  ProbeOutsideClock(*d);
  ASSERT_EQ(d->StartEncoder(), kGoOk);
  box_.Unplug();
  ASSERT_TRUE(notices_.WaitFor(kNoticeBoxGone));
  EXPECT_EQ(d->StopEncoder(), kGoStopped);
  d.reset();
  EXPECT_EQ(notices_.Count(kNoticeBoxGone), 1);
}

// A box nobody reads drops whole pictures, never one that a queued picture
// was coded against: after a gap in the numbers comes a key picture.
TEST_F(DeviceTest, AnUnreadBoxDropsPicturesAndGoesOnWithAKey) {
  auto d = Make();
  Configure(*d);
  ProbeOutsideClock(*d);
  ASSERT_EQ(d->StartEncoder(), kGoOk);
  clock_.SetAutoAdvance(false);
  clock_.Advance(4000);  // more than the box holds
  std::vector<FrameRead> frames = ReadAll(*d);
  ASSERT_GT(box_.Encoder().overflows, 0u);
  for (int step = 0; step < 5; ++step) {
    clock_.Advance(100);
    const auto more = ReadAll(*d);
    frames.insert(frames.end(), more.begin(), more.end());
  }
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].picture.type, kPictureI);
  int gaps = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].picture.number == frames[i - 1].picture.number + 1) continue;
    ++gaps;
    EXPECT_EQ(frames[i].picture.type, kPictureI) << "picture " << frames[i].picture.number << " after a gap";
  }
  EXPECT_GT(gaps, 0);
}

// Format code 6 hands the box's raw pictures on as they came, byte for byte.
TEST_F(DeviceTest, RawFormatReturnsTheBoxsPicturesByteForByte) {
  EncoderConfig c = BoxConfig();
  c.SetU8(cfg::kFormatCode, 6);
  auto d = Make();
  Configure(*d, c);
  ProbeOutsideClock(*d);
  ASSERT_EQ(d->StartEncoder(), kGoOk);
  ASSERT_EQ(box_.Encoder().formatCode, 6);
  int compared = 0;
  for (int step = 0; step < 10; ++step) {
    clock_.Advance(100);
    for (;;) {
      FrameRead f = Blank();
      if (d->ReadFrame(&f) != kGoDelivered) break;
      // The box numbers by field with picture structure 1; the device by frame.
      const std::uint32_t number = f.picture.number * (box_.Encoder().structure == 1 ? 2 : 1);
      const std::vector<std::uint8_t> raw = box_.RawPicture(number);
      ASSERT_FALSE(raw.empty()) << number;
      EXPECT_TRUE(raw == std::vector<std::uint8_t>(bitstream_.begin(), bitstream_.begin() + f.length))
          << "picture " << f.picture.number << ": " << raw.size() << " bytes from the box, " << f.length << " handed out";
      ++compared;
    }
  }
  EXPECT_GE(compared, 25);
}

// Every output syntax through the device: the box shapes its pictures for
// the format code set in byte 697, and each delivered frame is a picture of
// that syntax, decoded into the caller's image.
TEST_F(DeviceTest, EachFormatCodeDeliversPicturesOfItsSyntax) {
  struct Case {
    int code;
    int boxShape;  // the format the box shapes its pictures for
    int height;    // 240 (NTSC) or 288 (PAL), 352 wide
    std::vector<std::uint8_t> start, mask;  // how every picture begins
  } cases[] = {
      {0, 0, 240, {0, 0, 1, 0}, {255, 255, 255, 255}},
      {1, 0, 240, {0, 0, 1, 0}, {255, 255, 255, 255}},
      {2, 2, 288, {0, 1, 0}, {255, 255, 0xF0}},    // 20-bit picture start code
      {3, 3, 288, {0, 0, 0x80}, {255, 255, 0xFC}}, // 22-bit picture start code
      {4, 4, 240, {0, 0, 1, 0xB6}, {255, 255, 255, 255}},
      {5, 4, 240, {0, 0, 1, 0xB6}, {255, 255, 255, 255}},
      {6, 6, 240, {0, 0, 1, 0xF0}, {255, 255, 255, 255}},
      {8, 8, 240, {0xFF, 0xD8}, {255, 255}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    EncoderConfig c = BoxConfig();
    c.SetU8(cfg::kFormatCode, static_cast<std::uint8_t>(k.code));
    if (k.height == 288) c.SetU32(cfg::kSourceHeight, 576), c.SetU32(cfg::kHeight, 288);
    auto d = Make();
    Configure(*d, c);
    ProbeOutsideClock(*d);
    ASSERT_EQ(d->StartEncoder(), kGoOk);
    EXPECT_EQ(box_.Encoder().formatCode, k.boxShape);
    int frames = 0, intra = 0;
    for (int step = 0; step < 10; ++step) {
      clock_.Advance(100);
      for (const FrameRead& f : ReadAll(*d)) {
        ++frames;
        intra += f.picture.type == kPictureI;
        ASSERT_GE(f.length, k.start.size());
        for (std::size_t i = 0; i < k.start.size(); ++i)
          ASSERT_EQ(bitstream_[i] & k.mask[i], k.start[i]) << "frame " << frames << " byte " << i;
      }
    }
    EXPECT_GE(frames, 20);
    EXPECT_GE(intra, 1);
    if (k.code == 8) EXPECT_EQ(intra, frames) << "motion JPEG has intra pictures only";
    else EXPECT_LT(intra, frames) << "predicted pictures too";
    d->StopEncoder();
  }
}

// A size or GOP structure the configured syntax cannot carry refuses the
// start before anything reaches the box.
TEST_F(DeviceTest, SizesAndStructuresTheSyntaxCannotCarryRefuseTheStart) {
  struct Case {
    int code, width, height, gopStructure;
  } cases[] = {{3, 352, 240, 2}, {3, 352, 288, 3}, {2, 352, 240, 2}, {2, 704, 576, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code * 10000 + k.width);
    EncoderConfig c = BoxConfig();
    c.SetU8(cfg::kFormatCode, static_cast<std::uint8_t>(k.code));
    c.SetU8(cfg::kGopStructure, static_cast<std::uint8_t>(k.gopStructure));
    c.SetU32(cfg::kSourceHeight, k.height % 288 == 0 ? 576 : 480);
    c.SetU32(cfg::kWidth, static_cast<std::uint32_t>(k.width));
    c.SetU32(cfg::kHeight, static_cast<std::uint32_t>(k.height));
    auto d = Make();
    Configure(*d, c);
    ProbeOutsideClock(*d);
    const int before = box_.Packets(1);
    EXPECT_EQ(d->StartEncoder(), kGoFailed);
    EXPECT_EQ(box_.Packets(1), before) << "no init stream sent";
  }
}

}  // namespace
}  // namespace dvr::usb
