/*
 * Plots signed 8-bit samples around the middle row and judges whether a point leaves the band set
 * by the trigger level. Resize sets the middle row for the next Draw.
 */
#include "waveform.h"

#include <algorithm>
#include <cstring>

namespace dvr::setup {

void WaveformModel::Resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  middleY_ = height_ / 2;
}

bool WaveformModel::Draw(int level, const int8_t* samples, int count,
                         const std::function<void(const WaveformModel&)>& paint) {
  if (busy_) return false;
  busy_ = true;
  samples_.fill(0);
  if (samples && count > 0) {
    level_ = level;
    std::memcpy(samples_.data(), samples, size_t(std::min(count, kSamples)));
  }
  // With height 200 and level 30 the lines are rows 70 and 130: sample 40 plots at row 60,
  // outside, but halved at row 80, inside.
  upperLineY_ = middleY_ - level_;
  lowerLineY_ = middleY_ + level_;
  points_.clear();
  points_.push_back({0, middleY_});
  outside_ = false;
  // One point per 4 pixels; a view wider than the samples ends with them.
  for (int x = 0; x < std::min(width_, kSamples); x += 4) {
    const int s = samples_[size_t(x)];
    const int y = middleY_ - (halved_ ? s / 2 : s);
    points_.push_back({x, y});
    if (y < upperLineY_ || y > lowerLineY_) outside_ = true;
  }
  if (paint) paint(*this);
  busy_ = false;
  return true;
}

}  // namespace dvr::setup
