#pragma once
// The waveform view's drawing without its window: the samples shown, the
// trigger level's two lines around the middle row and the polyline of every
// fourth sample, with the verdict whether a point lies outside the lines. A
// draw that starts while one runs returns at once.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace dvr::setup {

struct WavePoint {
  int x, y;
};

class WaveformModel {
 public:
  static constexpr int kSamples = 1024;

  // The client size; the middle row is height / 2.
  void Resize(int width, int height);
  // On the USB capture box the samples are drawn at half height.
  void SetHalved(bool on) { halved_ = on; }
  // Renews the samples (zeros beyond `count`; the level is kept when none are
  // given), plots them and calls `paint` with the result. False, and nothing
  // done, while a draw runs.
  bool Draw(int level, const int8_t* samples, int count, const std::function<void(const WaveformModel&)>& paint);

  int width() const { return width_; }
  int height() const { return height_; }
  int level() const { return level_; }
  int middleY() const { return middleY_; }
  int upperLineY() const { return upperLineY_; }
  int lowerLineY() const { return lowerLineY_; }
  const std::vector<WavePoint>& points() const { return points_; }
  bool outside() const { return outside_; }

 private:
  std::array<int8_t, kSamples> samples_{};
  int level_ = 0;
  int width_ = 0, height_ = 0;
  int upperLineY_ = 0, lowerLineY_ = 0, middleY_ = 0;
  bool busy_ = false;
  bool halved_ = false;
  bool outside_ = false;
  std::vector<WavePoint> points_;
};

}  // namespace dvr::setup
