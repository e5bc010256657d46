// The encoder chip device over the simulated box: probe, configuration
// blocks, start and its refusals, frames on the virtual clock, key-frame
// requests, quantiser feedback, notices and removal.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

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

}  // namespace
}  // namespace dvr::usb
