/*
 * Steers quantiser and frame step so that the compressed pictures fit a bit budget. Configure
 * seeds the state; Update then books each picture, corrects the bits per frame still affordable,
 * and updates running averages of complexity. Their ratio is the product of quantiser and frame
 * step that the budget demands, which Estimate splits in two and Rounded turns into integers. B
 * pictures are only collected until the next picture of another type, which evaluates them
 * together.
 */
#include "codec/rate_control.h"

#include <algorithm>
#include <cmath>

namespace dvr::usb {
namespace {

// x^n by repeated squaring on |n|.
double IntPower(double x, std::int64_t n) {
  double result = 1;
  double base = x;
  for (std::int64_t k = n < 0 ? -n : n; k > 0; k >>= 1) {
    if (k & 1) result *= base;
    base *= base;
  }
  return n < 0 ? 1 / result : result;
}

}  // namespace

CRateControl::CRateControl(double frameRate, std::uint32_t pixelCount, std::int32_t firstFrame)
    : frameRate_(frameRate), pixelCount_(pixelCount), targetRate_(frameRate), lastFrame_(firstFrame) {}

// accum already includes the new estimate x, sum the integers issued before. A steady 2.4 yields
// 2, 3, 2, 3, 2 and so on; the clamp keeps a large carried difference from moving the result
// beyond the integers next to x.
int CRateControl::Rounded(double accum, double sum, double x) {
  return static_cast<int>(std::clamp(accum - sum, std::floor(x), std::ceil(x)) + 0.5);
}

void CRateControl::Estimate(double y) {
  if (exponent_ > 0.999) {
    stepEstimate_ = decimation_;
  } else {
    // Up to y = 4 * decimation_ the quantiser takes the whole load, beyond that both rise. With
    // decimation 1 and exponent 0.25, y = 64 gives 16^0.75 = 8 for the step and 8 for the
    // quantiser.
    stepEstimate_ =
        std::max(std::pow(4 * decimation_, exponent_ - 1) * std::pow(y, 1 - exponent_), 1.0) * decimation_;
  }
  qEstimate_ = y / stepEstimate_;
  if (modeFlag_ && qEstimate_ < 4.0) qEstimate_ = 4.0;
}

void CRateControl::Configure(std::int32_t bitRate, std::int32_t windowSeconds, double exponent,
                             std::uint8_t modeFlag, double targetRate, std::int32_t decisionPeriod) {
  // The bit rate takes no marker: a value below 1 turns the control off.
  bitRate_ = bitRate;
  if (windowSeconds == kDefault) windowSeconds_ = 60;
  else if (windowSeconds != kKeep) windowSeconds_ = windowSeconds;
  if (exponent == -2.0) exponent_ = 0.25;
  else if (exponent != -1.0) exponent_ = exponent;
  if (modeFlag == kDefaultByte) modeFlag_ = 0;
  else if (modeFlag != kKeepByte) modeFlag_ = modeFlag;
  if (targetRate == -2.0) targetRate_ = frameRate_;
  else if (targetRate != -1.0) targetRate_ = targetRate;
  if (decisionPeriod == kDefault) decisionPeriod_ = 1;
  else if (decisionPeriod != kKeep) decisionPeriod_ = decisionPeriod;

  disabled_ = bitRate_ < 1;
  if (disabled_) {
    stepSum_ = 0;
    stepAccum_ = 0;
    return;
  }
  windowStart_ = lastFrame_;
  budgetBase_ = windowBudget_ = static_cast<double>(bitRate_) * windowSeconds_;
  updateInterval_ = std::clamp(windowSeconds_ * 30 / 60, 1, 30);
  decimation_ = targetRate_ > 0 ? std::clamp(frameRate_ / targetRate_, 1.0, 10.0) : 1.0;
  // A window shorter than one frame would divide by zero: one frame at least.
  windowFrames_ = std::max(static_cast<std::int32_t>(windowSeconds_ * frameRate_), 1);
  // Bits per input frame: 1000000 bit/s over 60 s at 25 frames/s is 60000000 / 1500 = 40000, with
  // a floor of 4000.
  target_ = windowBudget_ / windowFrames_;
  minTarget_ = 0.1 * target_;
  bRatio_ = modeFlag_ ? exponent_ * 0.25 + 1 : 1;
  updatesInWindow_ = totalUpdates_ = 0;
  bitsUsed_ = 0;
  qPending_ = bitsPending_ = 0;
  countPending_ = 0;
  framesSinceDecision_ = 0;
  shortWeight_ = std::max(std::pow(0.95, windowFrames_ / 30.0), 0.01);
  ratioLimit_ = 1.1 * std::pow(1000.0, 30.0 / windowFrames_);
  longComplexity_ = shortComplexity_ = pixelCount_ * 30.0 / frameRate_;
  shortScaled_ = pixelCount_ * 30.0 / bitRate_;
  Estimate(shortScaled_);
  quantiser_ = std::clamp(static_cast<int>(qEstimate_ + 0.5), 1, 31);
  frameStepCount_ = std::clamp(static_cast<int>(stepEstimate_ + 0.5), 1, 10);
  // The sums start with this first decision, so its rounding error is carried into the next one.
  qAccum_ = qEstimate_;
  stepAccum_ = stepEstimate_;
  qSum_ = quantiser_;
  stepSum_ = frameStepCount_;
}

void CRateControl::Update(double bits, std::int32_t frame, int type, double meanQuantiser) {
  if (disabled_) return;
  const std::int32_t w = windowFrames_;
  std::int64_t e = static_cast<std::int64_t>(frame) - windowStart_;
  if (e >= w) {
    // Past the window: it moves on by whole windows, so the frame lies
    // inside the new one (a jump over several windows included).
    windowStart_ += static_cast<std::int32_t>(e / w * w);
    e = frame - windowStart_;
    updatesInWindow_ = 0;
    // With modeFlag_ 0 the balance moves on: 58 of 60 million bits used leaves 62 million for the
    // next window, and overspending shrinks it. This must come before bitsUsed_ is cleared.
    windowBudget_ = budgetBase_ + (modeFlag_ ? 0 : windowBudget_ - bitsUsed_);
    bitsUsed_ = 0;
  }
  e = std::clamp<std::int64_t>(e, 0, w - 1);
  bitsUsed_ += bits;
  const double q = type == 0 ? meanQuantiser * 4 / 3 : type == 2 ? meanQuantiser / (bRatio_ * 1.25) : meanQuantiser;
  qPending_ += q;
  countPending_ += 1;
  bitsPending_ += bits;
  if (type == 2) return;

  // The first picture of a window always passes, later ones once per updateInterval_ frames on
  // average.
  if (e >= static_cast<std::int64_t>(updateInterval_) * updatesInWindow_) {
    ++updatesInWindow_;
    ++totalUpdates_;
    // Early updates pull the long average towards the short one, by a half, then a quarter, and
    // soon hardly at all.
    const double wt = IntPower(0.5, totalUpdates_);
    longComplexity_ = (1 - wt) * longComplexity_ + wt * shortComplexity_;
    // x is what even spending would have used by now, u what was used.
    const double x = static_cast<double>(e) / w * windowBudget_, u = bitsUsed_;
    double v;
    if (x == 0) {
      v = w;
    } else if (u == 0) {
      v = 1;
    } else {
      // A deviation either way counts as being further into the window: at frame 300 of 1500 with
      // twice the even share used, ep is 600 and v 900. A smaller v raises shortWeight_ and widens
      // ratioLimit_, so the control reacts faster.
      const double ep = u > x ? e * u / x : u < x ? e * x / u : static_cast<double>(e);
      v = std::clamp(w - ep, 1.0, static_cast<double>(w));
    }
    shortWeight_ = std::max(std::pow(0.95, v / 30), 0.01);
    ratioLimit_ = 1.1 * std::pow(1000.0, 30 / v);
    const double t1 = windowBudget_ + (u - x) * shortWeight_, t2 = windowBudget_ + 0.05 * x;
    // Overspending is partly forgiven, by at most 5% of x: with a budget of 60 million, x 12, u 14
    // and weight 0.2, rb is 60.4 million. Underspending does not lower the budget.
    const double rb = std::max(windowBudget_, std::min(t1, t2));
    target_ = std::max((rb - u) / static_cast<double>(std::max<std::int64_t>(w - e, 1)), minTarget_);
  }

  // At least 1, even if the frame number repeats or goes back.
  const std::int32_t d = std::max(frame - lastFrame_, 1);
  framesSinceDecision_ += d;
  lastFrame_ = frame;
  const double mq = qPending_ / countPending_, mb = bitsPending_ / countPending_;
  // d steps of the exponential averages at once.
  const double longKeep = std::pow(0.999, d), shortKeep = std::pow(0.95, d);
  // Bits times quantiser measures complexity, since bits fall roughly as the quantiser rises.
  longComplexity_ = longKeep * longComplexity_ + (1 - longKeep) * mb * mq;
  shortComplexity_ = shortKeep * shortComplexity_ + (1 - shortKeep) * mb * mq;
  shortScaled_ = shortKeep * shortScaled_ + (1 - shortKeep) * d * mq;
  qPending_ = bitsPending_ = 0;
  countPending_ = 0;

  if (framesSinceDecision_ >= decisionPeriod_) {
    framesSinceDecision_ = 0;
    const double l = longComplexity_ / target_;
    const double s = shortComplexity_ / target_ * shortWeight_ + (1 - shortWeight_) * shortScaled_;
    // The short-term value may leave the long-term one by the factor ratioLimit_ at most, so a
    // brief burst cannot swing the quantiser freely.
    Estimate(std::clamp(s, l / ratioLimit_, l * ratioLimit_));
    qAccum_ += qEstimate_;
    stepAccum_ += stepEstimate_;
    quantiser_ = std::clamp(Rounded(qAccum_, static_cast<double>(qSum_), qEstimate_), 2, 31);
    frameStepCount_ = std::clamp(Rounded(stepAccum_, static_cast<double>(stepSum_), stepEstimate_), 1, 10);
    qSum_ += quantiser_;
    stepSum_ += frameStepCount_;
  }
}

int CRateControl::IQuantiser() const { return std::clamp(static_cast<int>(quantiser_ * 0.75 + 0.5), 1, 31); }

int CRateControl::BQuantiser() const {
  // With bRatio_ 1, a P quantiser of 12 gives 15.
  return std::clamp(static_cast<int>(quantiser_ * bRatio_ * 1.25 + 0.5), 1, 31);
}

int CRateControl::FrameStep() {
  // Here each call advances the carry, so call it once per encoded frame: 25 to 10 frames/s has r
  // 2.5 and returns 2, 1, 2, 1. With a bit rate set, the call changes nothing.
  if (disabled_) {
    const double r = targetRate_ > 0 ? frameRate_ / targetRate_ : 1.0;
    stepAccum_ += r;
    frameStepCount_ = std::clamp(Rounded(stepAccum_, static_cast<double>(stepSum_), r), 1, 10);
    stepSum_ += frameStepCount_;
  }
  return frameStepCount_ - 1;
}

}  // namespace dvr::usb
