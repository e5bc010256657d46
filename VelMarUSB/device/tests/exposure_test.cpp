// The bit rate the device and its rate control reach on the simulated box
// over a minute of the virtual clock. Apart from the threaded device tests:
// a minute of pictures takes long under the thread checker.
#include <gtest/gtest.h>

#include <set>

#include "device_fixture.h"

namespace dvr::usb {
namespace {

using testing::BoxConfig;
using testing::DeviceTest;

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

// The rate control brings the bit rate to the library's targets (384 kbit/s
// at 176 x 120, 1.2 Mbit/s at 352 x 240), which the content exceeds at the
// finest quantiser (a checkerboard flipping every frame, with fresh grain in
// every picture, over the whole picture), over a minute, with the
// quantisers following.
TEST_F(ExposureTest, OverAMinuteTheBitRateLandsNearTheLibraryTargets) {
  scenario_->SetMotion(1, 0, sim::Rect{0, 0, 704, 480});
  const struct {
    int width, height;
    std::uint32_t target;
  } library[] = {{176, 120, 384000}, {352, 240, 1200000}};
  for (const auto& c : library) {
    SCOPED_TRACE(c.width);
    const Exposure finest = Expose(c.width, c.height, 0, 2);
    ASSERT_GT(finest.bitsPerSecond, c.target * 1.15) << "the content must exceed the target";
    const Exposure rated = Expose(c.width, c.height, c.target, 60);
    EXPECT_NEAR(rated.bitsPerSecond, c.target, c.target * 0.15);
    EXPECT_GE(rated.quantisers.size(), 2u) << "the quantisers follow the rate";
  }
}

}  // namespace
}  // namespace dvr::usb
