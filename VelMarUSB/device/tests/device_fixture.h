#pragma once
// The encoder chip device's tests over the simulated box on a virtual clock:
// the box installed as the driver, a device made and configured as the
// library does, and every frame read that the box has.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "box_files.h"
#include "device/go7007_device.h"
#include "device/go7007_status.h"
#include "fake_connection.h"
#include "scenario/scenario.h"
#include "usb_capture_box.h"

namespace dvr::usb::testing {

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

inline EncoderConfig BoxConfig(int gop = 6) {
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
  // A read into the fixture's buffers.
  FrameRead Blank(std::uint32_t mode = 3, long pitch = 704) {
    FrameRead f;
    f.bitstream = bitstream_.data();
    f.capacity = static_cast<std::uint32_t>(bitstream_.size());
    f.image = image_.data();
    f.pitch = pitch;
    f.mode = mode;
    return f;
  }
  // Every frame the box has by now.
  std::vector<FrameRead> ReadAll(CGo7007Device& d) {
    std::vector<FrameRead> out;
    for (;;) {
      FrameRead f = Blank();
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

}  // namespace dvr::usb::testing
