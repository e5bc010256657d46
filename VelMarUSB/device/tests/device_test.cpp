// The encoder chip device over the simulated box: probe, configuration
// blocks, start and its refusals, frames on the virtual clock, key-frame
// requests, quantiser feedback, the bit rate it reaches over a minute, raw
// pictures handed on unchanged, notices and removal.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "box_files.h"
#include "device/go7007_device.h"
#include "device/go7007_status.h"
#include "fake_connection.h"
#include "scenario/scenario.h"
#include "usb_capture_box.h"

namespace dvr::usb {
namespace {

using testing::InstalledDriver;

struct Notices {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::pair<std::uint32_t, std::uint32_t>> got;
  void Push(std::uint32_t t, std::uint32_t v) {
    std::lock_guard<std::mutex> g(mu);
    got.emplace_back(t, v);
    cv.notify_all();
  }
  // Waits (bounded) for a notice of this type.
  bool WaitFor(std::uint32_t type) {
    std::unique_lock<std::mutex> g(mu);
    return cv.wait_for(g, std::chrono::seconds(20), [&] {
      for (auto& n : got)
        if (n.first == type) return true;
      return false;
    });
  }
  int Count(std::uint32_t type) {
    std::lock_guard<std::mutex> g(mu);
    int n = 0;
    for (auto& x : got) n += x.first == type;
    return n;
  }
};

EncoderConfig BoxConfig(int gop = 6) {
  EncoderConfig c = DefaultEncoderConfig();
  c.SetU32(cfg::kSourceHeight, 480);
  c.SetU32(cfg::kGopLength, static_cast<std::uint32_t>(gop));
  c.SetF64(cfg::kTargetRate, 29.97);
  return c;
}

class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() : box_(clock_, scenario_), installed_(&box_) {
    scenario_->SetOrigin(0);
    clock_.SetAutoAdvance(true);  // the probe's and the start's short sleeps pass by themselves
  }
  std::unique_ptr<CGo7007Device> Make(const std::vector<std::uint8_t>& init = sim::SyntheticInitFile()) {
    auto d = std::make_unique<CGo7007Device>(clock_, init.data(), init.size(), 0, 1);
    d->SetNoticeSink([this](std::uint32_t t, std::uint32_t v) { notices_.Push(t, v); });
    return d;
  }
  void Configure(CGo7007Device& d, const EncoderConfig& c = BoxConfig()) {
    ASSERT_EQ(d.SetSystemConfig(c.bytes + kBlockA), kGoOk);
    ASSERT_EQ(d.SetStreamConfig(c.bytes + kBlockB, 2, 704), kGoOk);
    ASSERT_EQ(d.SetRateConfig(c.bytes + kBlockC), kGoOk);
  }
  void ProbeOutsideClock(CGo7007Device& d) { EXPECT_EQ(d.ProbeDecoder(), 3); }
  // Every frame the box has by now.
  std::vector<FrameRead> ReadAll(CGo7007Device& d) {
    std::vector<FrameRead> out;
    for (;;) {
      FrameRead f;
      f.bitstream = bitstream_.data();
      f.capacity = static_cast<std::uint32_t>(bitstream_.size());
      f.image = image_.data();
      f.pitch = 704;
      const std::uint32_t r = d.ReadFrame(&f);
      if (r != kGoDelivered) break;
      out.push_back(f);
    }
    return out;
  }

  VirtualClock clock_;
  std::shared_ptr<sim::Scenario> scenario_ = std::make_shared<sim::Scenario>();
  sim::UsbCaptureBox box_;
  InstalledDriver installed_;
  Notices notices_;
  std::vector<std::uint8_t> bitstream_ = std::vector<std::uint8_t>(307200), image_ = std::vector<std::uint8_t>(829440);
};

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

// Bits a second of the frames the device delivered over `seconds` of the
// virtual clock, and the P quantisers the box was told meanwhile.
struct Exposure {
  double bitsPerSecond = 0;
  std::set<int> quantisers;
};

class ExposureTest : public DeviceTest {
 protected:
  Exposure Expose(int width, int height, std::uint32_t bitRate, int seconds) {
    EncoderConfig c = BoxConfig(15);
    c.SetU32(cfg::kWidth, static_cast<std::uint32_t>(width));
    c.SetU32(cfg::kHeight, static_cast<std::uint32_t>(height));
    c.SetU8(cfg::kDecimation, 3);
    c.SetU32(cfg::kBitRate, bitRate);
    for (int f : {cfg::kFixedQI, cfg::kFixedQP, cfg::kFixedQB}) c.SetU8(f, 2);  // without a bit rate
    auto d = Make();
    Configure(*d, c);
    ProbeOutsideClock(*d);
    EXPECT_EQ(d->StartEncoder(), kGoOk);
    clock_.SetAutoAdvance(false);
    Exposure e;
    double bits = 0;
    for (int ms = 0; ms < seconds * 1000; ms += 100) {
      clock_.Advance(100);
      for (const FrameRead& f : ReadAll(*d)) bits += 8.0 * f.length;
      e.quantisers.insert(box_.Encoder().quantiserP);
    }
    e.bitsPerSecond = bits / seconds;
    d->StopEncoder();
    clock_.SetAutoAdvance(true);
    return e;
  }
};

// The rate control brings the bit rate to a target the content exceeds at
// the finest quantiser (a checkerboard flipping every frame over the whole
// picture), over a minute, with the quantisers following; the library's
// targets (384 kbit/s at 176 x 120, 1.2 Mbit/s at 352 x 240) lie above what
// this content takes, and there it is not held back.
TEST_F(ExposureTest, OverAMinuteTheBitRateLandsNearTargetsTheContentExceeds) {
  scenario_->SetMotion(1, 0, sim::Rect{0, 0, 704, 480});
  const Exposure content = Expose(176, 120, 0, 2);
  const std::uint32_t target = 200000;
  ASSERT_GT(content.bitsPerSecond, target * 1.15) << "the content must exceed the target";
  const Exposure rated = Expose(176, 120, target, 60);
  EXPECT_NEAR(rated.bitsPerSecond, target, target * 0.15);
  EXPECT_GE(rated.quantisers.size(), 2u) << "the quantisers follow the rate";

  const struct {
    int width, height;
    std::uint32_t target;
  } library[] = {{176, 120, 384000}, {352, 240, 1200000}};
  for (const auto& c : library) {
    const double finest = c.width == 176 ? content.bitsPerSecond : Expose(c.width, c.height, 0, 2).bitsPerSecond;
    ASSERT_LT(finest, c.target) << c.width;
    EXPECT_NEAR(Expose(c.width, c.height, c.target, 4).bitsPerSecond, finest, finest * 0.15) << c.width;
  }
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
      FrameRead f;
      f.bitstream = bitstream_.data();
      f.capacity = static_cast<std::uint32_t>(bitstream_.size());
      f.image = image_.data();
      f.pitch = 704;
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

}  // namespace
}  // namespace dvr::usb
