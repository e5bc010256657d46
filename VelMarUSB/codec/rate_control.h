#pragma once
// The host's rate control of the encoder chip: from each compressed
// picture's size, type and mean quantiser it tracks the picture complexity,
// keeps the bits within a budget over a sliding window of input frames, and
// chooses the P-picture quantiser (I and B follow) and the frame step. With
// no bit rate it only spaces the frames to reach the target frame rate.
// Integer decisions round a carried sum, so their long-run mean equals the
// unrounded estimate. One thread (the capture thread).
#include <cstdint>

namespace dvr::usb {

// Keep-and-default markers of Configure.
inline constexpr std::int32_t kKeep = -1, kDefault = -2;
inline constexpr std::uint8_t kKeepByte = 255, kDefaultByte = 254;

class CRateControl {
 public:
  CRateControl(double frameRate, std::uint32_t pixelCount, std::int32_t firstFrame);

  // Applies the settings (markers: -1 keeps, -2 defaults; 255 and 254 for the
  // mode flag; -1.0 and -2.0 for the floating-point values) and restarts the
  // window from the last frame.
  void Configure(std::int32_t bitRate, std::int32_t windowSeconds, double exponent, std::uint8_t modeFlag,
                 double targetRate, std::int32_t decisionPeriod);
  // One compressed picture: bits, its frame number, type (0 I, 1 P, 2 B;
  // others as P) and mean quantiser.
  void Update(double bits, std::int32_t frame, int type, double meanQuantiser);

  int IQuantiser() const;
  int PQuantiser() const { return quantiser_; }
  int BQuantiser() const;
  // Input frames skipped between two encoded ones.
  int FrameStep();

  bool disabled() const { return disabled_; }
  std::int32_t windowFrames() const { return windowFrames_; }
  std::int32_t windowStart() const { return windowStart_; }
  double target() const { return target_; }
  double bitsUsed() const { return bitsUsed_; }
  double qEstimate() const { return qEstimate_; }
  double stepEstimate() const { return stepEstimate_; }
  int frameStepCount() const { return frameStepCount_; }

 private:
  void Estimate(double y);
  static int Rounded(double accum, double sum, double x);

  double frameRate_;
  std::uint32_t pixelCount_;
  bool disabled_ = true;
  std::int32_t bitRate_ = 0;
  std::int32_t windowSeconds_ = 60;
  double exponent_ = 0.25;
  std::uint8_t modeFlag_ = 0;
  double targetRate_;
  std::int32_t decisionPeriod_ = 1;
  double budgetBase_ = 0;
  std::int32_t updateInterval_ = 1;
  double decimation_ = 1;
  std::int32_t windowFrames_ = 1;
  double bRatio_ = 1;
  std::int32_t windowStart_ = 0;
  double windowBudget_ = 0, minTarget_ = 0;
  std::int32_t updatesInWindow_ = 0, totalUpdates_ = 0;
  double bitsUsed_ = 0, target_ = 0;
  double shortWeight_ = 0, ratioLimit_ = 0;
  double qEstimate_ = 0, stepEstimate_ = 0;
  int quantiser_ = 2;
  int frameStepCount_ = 1;
  double qAccum_ = 0, stepAccum_ = 0;
  std::int64_t qSum_ = 0, stepSum_ = 0;
  double longComplexity_ = 0, shortComplexity_ = 0, shortScaled_ = 0;
  std::int32_t lastFrame_;
  std::int32_t framesSinceDecision_ = 0;
  double qPending_ = 0, bitsPending_ = 0;
  std::int32_t countPending_ = 0;
};

}  // namespace dvr::usb
