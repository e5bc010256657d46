// The host's rate control: first decisions, frame spacing without a bit
// rate, the trade-off exponent, B pictures, jumps over windows, and the
// bit rate it reaches on a simple model of the chip.
#include <gtest/gtest.h>

#include <cmath>

#include "codec/rate_control.h"

namespace dvr::usb {
namespace {

TEST(RateControlTest, FirstDecisionsAtTwelveHundredKilobits) {
  CRateControl rc(29.97, 352 * 240, 1);
  rc.Configure(1200000, 30, 1.0, 0, 29.97, 2);
  EXPECT_EQ(rc.windowFrames(), 899);
  EXPECT_NEAR(rc.target(), 40044.5, 0.1);
  EXPECT_NEAR(rc.qEstimate(), 2.112, 1e-9);
  EXPECT_EQ(rc.PQuantiser(), 2);
  EXPECT_EQ(rc.FrameStep(), 0);
  EXPECT_EQ(rc.IQuantiser(), 2);
  EXPECT_EQ(rc.BQuantiser(), 3);
}

TEST(RateControlTest, WithoutABitRateTheStepsMeanTheRatio) {
  CRateControl rc(29.0, 352 * 240, 1);
  rc.Configure(0, 30, 1.0, 0, 10.0, 2);
  EXPECT_TRUE(rc.disabled());
  const int expected[] = {2, 2, 2, 2, 2, 1};
  double sum = 0;
  for (int e : expected) {
    const int step = rc.FrameStep();
    EXPECT_EQ(step, e);
    sum += step + 1;
  }
  for (int i = 6; i < 1000; ++i) sum += rc.FrameStep() + 1;
  EXPECT_NEAR(sum / 1000, 2.9, 0.01);
}

TEST(RateControlTest, ExponentTradesFrameStepAgainstQuantiser) {
  CRateControl rc(30.0, 16000, 1);
  rc.Configure(30000, 30, 0.5, 0, 30.0, 1);  // first y = 16000 pixels x 30 / 30000 = 16
  EXPECT_NEAR(rc.stepEstimate(), 2.0, 1e-12);
  EXPECT_NEAR(rc.qEstimate(), 8.0, 1e-12);
  EXPECT_EQ(rc.FrameStep(), 1);
}

TEST(RateControlTest, BPicturesCountBitsButDecideNothing) {
  CRateControl rc(29.97, 352 * 240, 1);
  rc.Configure(1200000, 30, 1.0, 0, 29.97, 1);
  rc.Update(40000, 2, 0, 4);
  const double target = rc.target(), q = rc.qEstimate();
  rc.Update(90000, 3, 2, 6);
  EXPECT_EQ(rc.target(), target);
  EXPECT_EQ(rc.qEstimate(), q);
  EXPECT_EQ(rc.bitsUsed(), 130000);
}

TEST(RateControlTest, AJumpOverWindowsKeepsTheTargetFiniteAndPositive) {
  CRateControl rc(29.97, 352 * 240, 1);
  rc.Configure(384000, 30, 1.0, 0, 29.97, 1);
  for (int f : {2, 3, 2000, 2001, 9000, 100000}) {
    rc.Update(30000, f, f % 6 == 0 ? 0 : 1, 8);
    EXPECT_TRUE(std::isfinite(rc.target())) << f;
    EXPECT_GT(rc.target(), 0) << f;
    EXPECT_LT(f - rc.windowStart(), rc.windowFrames()) << f;
    EXPECT_GE(rc.PQuantiser(), 2);
    EXPECT_LE(rc.PQuantiser(), 31);
  }
}

// A model of the chip whose pictures take bits inversely to the quantiser:
// the controller must bring the rate to its target.
double ReachedRate(int bitRate, int pixels) {
  CRateControl rc(29.97, static_cast<std::uint32_t>(pixels), 1);
  rc.Configure(bitRate, 30, 1.0, 0, 29.97, 2);
  double bits = 0;
  int frame = 1;
  const int frames = 60 * 30;
  for (int n = 0; frame < frames; ++n) {
    const int type = n % 15 == 0 ? 0 : 1;
    const int q = type == 0 ? rc.IQuantiser() : rc.PQuantiser();
    const double b = pixels * 12.0 / q * (type == 0 ? 3 : 1);
    if (frame > frames / 2) bits += b;
    rc.Update(b, frame, type, q);
    frame += rc.FrameStep() + 1;
  }
  return bits / ((frames - frames / 2) / 29.97);
}

TEST(RateControlTest, BitRateLandsNearItsTarget) {
  EXPECT_NEAR(ReachedRate(384000, 176 * 120), 384000, 384000 * 0.15);
  EXPECT_NEAR(ReachedRate(1200000, 352 * 240), 1200000, 1200000 * 0.15);
}

}  // namespace
}  // namespace dvr::usb
