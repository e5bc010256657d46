/*
 * Divides the capture time of each converter group among its cameras, in percent, and keeps the
 * table of shares that goes to the board. FitCaptureRates can bring the rates within a group's
 * limit beforehand, while ComputeChannelSlices turns rates into shares and only reports the groups
 * that exceed it. ChannelSlices holds the live table and a saved copy under one lock: Boost
 * changes the live table, Restore copies the saved one back, and both then push the result through
 * the apply callback. That callback runs with the lock held, so it must not call back into the
 * same object.
 */
#include "slices.h"

#include <algorithm>

namespace dvr::engine {

uint8_t ShareForRate(int capture_rate, bool ntsc) {
  // The float 3.3 is slightly below 3.3 once widened, and the cut to an integer makes this
  // visible: rate 15 gives just under 50 and so a share of 49.
  const double factor = ntsc ? static_cast<double>(3.3f) : 4.0;
  const double addend = ntsc ? 0.5 : 0.0;
  const double v = capture_rate * factor + addend;
  return static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
}

uint32_t RecordingInterval(int record_rate, bool ntsc) {
  if (record_rate <= 0) return 0;
  // The integer division makes the interval a whole number of frame times: NTSC rate 20 gives 30 /
  // 20 = 1 and 33 ms, the same as rate 30, and rate 7 gives 4 and 133 ms.
  const int q = (ntsc ? 30 : 25) / record_rate;
  if (!ntsc) return static_cast<uint32_t>(q * 40);
  return static_cast<uint32_t>(q * static_cast<double>(33.3f));
}

namespace {

// The cameras of converter group g, in walking order.
template <typename Fn>
void ForGroupCameras(int g, const GroupLayout& layout, Fn&& fn) {
  // With 4 cameras per converter the step is 4, so group 1 holds cameras 1, 5, 9 and 13. The inner
  // maximum prevents a division by zero, the outer one a step of 0 that would never end the walk.
  const int step = std::max(1, 16 / std::max(1, layout.channelPerGroup));
  const int cameras = std::clamp(layout.maxChannel, 0, kCameras);
  for (int c = g; c < cameras; c += step) fn(c);
}

int GroupLimit(bool ntsc) { return ntsc ? 30 : 25; }

}  // namespace

std::vector<RateChange> FitCaptureRates(const std::array<uint8_t, kCameras>& formats,
                                        std::array<uint8_t, kCameras>& capture_rates, bool ntsc,
                                        const GroupLayout& layout) {
  std::vector<RateChange> changes;
  const int groups = std::max(1, layout.maxInputAdc);
  for (int g = 0; g < groups; ++g) {
    const std::array<uint8_t, kCameras> before = capture_rates;
    for (;;) {
      int sum = 0, largest = -1;
      ForGroupCameras(g, layout, [&](int c) {
        if (!formats[c]) return;
        sum += capture_rates[c];
        // Only a strictly larger rate replaces the candidate, so the lowest camera number wins a
        // tie. NTSC rates 15, 15, 10 sum to 40 and come down in turns to 10, 10, 10.
        if (largest < 0 || capture_rates[c] > capture_rates[largest]) largest = c;
      });
      if (sum <= GroupLimit(ntsc) || largest < 0 || capture_rates[largest] <= 1) break;
      --capture_rates[largest];
    }
    ForGroupCameras(g, layout, [&](int c) {
      if (capture_rates[c] != before[c]) changes.push_back({c, g, before[c], capture_rates[c]});
    });
  }
  return changes;
}

SliceResult ComputeChannelSlices(const std::array<uint8_t, kCameras>& formats,
                                 const std::array<uint8_t, kCameras>& capture_rates, bool ntsc,
                                 const GroupLayout& layout) {
  SliceResult r;
  const int limit = GroupLimit(ntsc);
  const int groups = std::max(1, layout.maxInputAdc);
  const int step = std::max(1, 16 / std::max(1, layout.channelPerGroup));
  const int cameras = std::clamp(layout.maxChannel, 0, kCameras);
  for (int g = 0; g < groups; ++g) {
    int rates = 0;
    for (int c = g; c < cameras; c += step) {
      r.shares[c] = formats[c] ? ShareForRate(capture_rates[c], ntsc) : 0;
      rates += formats[c] ? capture_rates[c] : 0;
    }
    // Rounding can push a group past 100: take one point from the largest
    // shares, pass after pass, until it fits.
    for (;;) {
      int sum = 0, largest = 0;
      for (int c = g; c < cameras; c += step) {
        sum += r.shares[c];
        largest = std::max<int>(largest, r.shares[c]);
      }
      if (sum <= 100 || largest == 0) break;
      // Each pass lowers only the shares equal to the largest, at most one point each: NTSC rates
      // 16 and 16 give 53 + 53 = 106, and three passes bring them to 50 + 50.
      int excess = sum - 100;
      const int before = excess;
      for (int c = g; c < cameras && excess > 0; c += groups)
        if (r.shares[c] == largest) {
          --r.shares[c];
          --excess;
        }
      if (excess == before) break;  // the walk met none of the group's largest
    }
    // Judged on the rates, not on the trimmed shares: a group at 32 frames NTSC is reported as
    // failed although its shares now fit.
    if (rates > limit) {
      r.ok = false;
      r.failedGroups.push_back(g);
    }
  }
  return r;
}

int BoostValue(int groups) {
  // The values for 1, 2, 4 and 8 groups are 100 less 3 for each other camera of the group: with 4
  // groups, 100 - 3 x 3 = 91.
  switch (groups) {
    case 1: return 55;
    case 2: return 79;
    case 4: return 91;
    case 8: return 97;
    default: return groups;
  }
}

void BoostShares(ShareTable& shares, int camera, int groups, uint16_t mode6_mask) {
  groups = std::max(1, groups);
  if (camera < 0 || camera >= kCameras) return;
  int others = 0, others_sum = 0;
  for (int c = camera % groups; c < kCameras; c += groups) {
    if (mode6_mask & (1u << c)) {
      shares[c] = 3;
    } else if (c != camera) {
      ++others;
      others_sum += shares[c];
    }
  }
  // With 4 groups, one other camera in mode 6 and two others at 20 each, this is 91 + 6 - 40 = 57,
  // and 57 + 40 + 3 makes 100. Written last, it also replaces the 3 the camera gets when it is in
  // mode 6 itself.
  const int boosted = BoostValue(groups) + 3 * others - others_sum;
  shares[camera] = static_cast<uint8_t>(std::clamp(boosted, 0, 255));
}

void ChannelSlices::Set(const ShareTable& shares, const std::array<uint8_t, kCameras>& formats, int groups) {
  std::lock_guard g(mu_);
  shares_ = shares;
  saved_ = shares;
  formats_ = formats;
  groups_ = std::max(1, groups);
}

void ChannelSlices::SetApply(ApplyFn apply, FailFn on_fail) {
  std::lock_guard g(mu_);
  apply_ = std::move(apply);
  fail_ = std::move(on_fail);
}

void ChannelSlices::Save() {
  std::lock_guard g(mu_);
  // A save made while a camera is boosted would turn the boosted table into the one Restore brings
  // back.
  saved_ = shares_;
}

void ChannelSlices::Boost(int camera, uint16_t mode6_mask) {
  std::lock_guard g(mu_);
  BoostShares(shares_, camera, groups_, mode6_mask);
  ApplyLocked();
}

void ChannelSlices::Restore() {
  std::lock_guard g(mu_);
  shares_ = saved_;
  ApplyLocked();
}

void ChannelSlices::Apply() {
  std::lock_guard g(mu_);
  ApplyLocked();
}

void ChannelSlices::ApplyLocked() {
  if (!apply_) return;
  for (int g = 0; g < groups_; ++g) {
    const auto values = GroupSliceValues(g, shares_, formats_, groups_);
    // A group whose values are all zero is not sent. A refused group is reported through the fail
    // callback, and the walk goes on with the next group.
    if (std::all_of(values.begin(), values.end(), [](uint32_t v) { return v == 0; })) continue;
    if (!apply_(g, values) && fail_) fail_();
  }
}

ShareTable ChannelSlices::shares() const {
  std::lock_guard g(mu_);
  return shares_;
}
ShareTable ChannelSlices::saved() const {
  std::lock_guard g(mu_);
  return saved_;
}
int ChannelSlices::groups() const {
  std::lock_guard g(mu_);
  return groups_;
}

}  // namespace dvr::engine
