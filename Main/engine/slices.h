#pragma once
// How the capture time of each converter group is shared among its cameras
// (percent per camera), the boost that gives a camera in motion most of its
// group's time, and the recording interval of a record rate.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "board/group_slices.h"

namespace dvr::engine {

inline constexpr int kCameras = 16;
using ShareTable = std::array<uint8_t, kCameras>;

// The board's converter layout (board layer geometry operations).
struct GroupLayout {
  int maxInputAdc = 4;      // converter groups
  int maxChannel = 16;      // cameras
  int channelPerGroup = 4;  // cameras per converter
};

// Share of one camera: integer part of rate x 3.3 + 0.5 (NTSC, 3.3 as a
// 32-bit float widened to double) or rate x 4 (PAL).
uint8_t ShareForRate(int capture_rate, bool ntsc);

// Recording interval in ms of a record rate: (30 / r) x 33.3 (32-bit float
// widened to double) for NTSC, (25 / r) x 40 for PAL; 0 for rate 0.
uint32_t RecordingInterval(int record_rate, bool ntsc);

struct SliceResult {
  bool ok = true;
  ShareTable shares{};
  std::vector<int> failedGroups;  // groups whose capture rates exceed 30 (NTSC) / 25 (PAL)
};

// Shares of every camera with a format, group by group. A group whose shares
// add up to more than 100 loses one point at a time from its largest shares
// until it sums to at most 100.
SliceResult ComputeChannelSlices(const std::array<uint8_t, kCameras>& formats,
                                 const std::array<uint8_t, kCameras>& capture_rates, bool ntsc,
                                 const GroupLayout& layout);

// A capture rate lowered so that its group can carry it.
struct RateChange {
  int camera = 0;  // 0-15
  int group = 0;
  uint8_t from = 0, to = 0;
};
// Lowers the capture rates of every group whose cameras with a format ask
// for more than it carries (30 frames per second NTSC, 25 PAL), one frame at
// a time from the first of the group's largest rates, until the group fits.
// Groups and cameras are walked as ComputeChannelSlices walks them.
std::vector<RateChange> FitCaptureRates(const std::array<uint8_t, kCameras>& formats,
                                        std::array<uint8_t, kCameras>& capture_rates, bool ntsc,
                                        const GroupLayout& layout);

// The values the board's group slice operation takes for group g.
using board::GroupSliceValues;

// Boost value of the boosted camera for G groups.
int BoostValue(int groups);
// Gives `camera` most of its group's time: cameras of its group in mode 6
// (bit k of mode6_mask) get 3, the camera the boost value plus 3 for each
// other camera not in mode 6 minus their shares; the group then sums to 100.
void BoostShares(ShareTable& shares, int camera, int groups, uint16_t mode6_mask);

// The device manager's share table, shared by the capture threads that boost
// and restore it. Apply hands the whole table to the board group by group.
class ChannelSlices {
 public:
  // group, values; true when the board took them.
  using ApplyFn = std::function<bool(int group, const std::array<uint32_t, kCameras>& values)>;
  using FailFn = std::function<void()>;

  void Set(const ShareTable& shares, const std::array<uint8_t, kCameras>& formats, int groups);
  void SetApply(ApplyFn apply, FailFn on_fail);
  // Keeps a copy for Restore (at store start).
  void Save();
  void Boost(int camera, uint16_t mode6_mask);  // boosts and applies
  void Restore();                               // saved shares back, applied
  void Apply();
  ShareTable shares() const;
  ShareTable saved() const;
  int groups() const;

 private:
  void ApplyLocked();
  mutable std::mutex mu_;  // the slice lock: a leaf except for the board call inside
  ShareTable shares_{}, saved_{};
  std::array<uint8_t, kCameras> formats_{};
  int groups_ = 1;
  ApplyFn apply_;
  FailFn fail_;
};

}  // namespace dvr::engine
