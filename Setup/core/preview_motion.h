#pragma once
// The preview's own motion detector: while the motion page previews a camera,
// every frame of the previewed channel is sampled every 200 ms, scored with
// the recorder's scoring against the camera's zones and sensitivity, the
// changed cells inside zones are marked in the picture, the verdict goes to
// the motion page's indicator and the zone class's alarm sound is played.
// Nothing is recorded.
//
// Threads: CheckFrame runs on the previewed channel's frame pump; the rest on
// the user-interface thread. mu_ (a leaf) guards the zones, levels, sounds and
// on-flags, which both sides touch; the grids belong to the pump thread, which
// sees InitMotionGrid through an atomic generation count.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "motion/motion_score.h"
#include "settings/setup_records.h"

namespace dvr::setup {

// The alarm sounds. Both return at once (the sound plays elsewhere).
class MotionSound {
 public:
  virtual ~MotionSound() = default;
  // A WAVE file; a missing or bad file plays nothing.
  virtual void PlayFile(const std::string& path) = 0;
  virtual void Beep(int hz, int ms) = 0;
};

// The mark written over changed cells: bytes 0x80, 0x80, 0x20, 0x20.
inline constexpr uint32_t kMotionMark = 0x20208080;
inline constexpr int kMotionPaceMs = 200;

// Level from the camera's night window at local hour `hour`: the night
// sensitivity x 5 while start <= hour < end (wrapping when end < start; never
// when start = end), else the day sensitivity x 5.
int MotionLevel(const CameraInfo& camera, int hour);

class CPreviewMotion {
 public:
  CPreviewMotion(Clock& clock, MotionSound& sound);

  // Every camera unprimed; grid rows from the video standard (PAL: 71).
  void InitMotionGrid(bool pal);
  // Levels and rectangles of all cameras from the records (hour from the
  // clock), the polygons and sounds (RefreshZones), and `camera`'s detector
  // switched on or off.
  void ReloadMotionSettings(const SetupRecords& records, int camera, bool on);
  // The polygon zones and the sound choices, which the motion page edits
  // while the preview runs.
  void RefreshZones(const MDSetInfo& mdset);

  struct Check {
    bool checked = false;  // a check ran (primed, paced, detector on)
    int result = 0;        // kAlarm1 | kAlarm2
    bool marked = false;   // `marked` holds the frame with its changed cells marked
  };
  // One step for a width x height UYVY frame of `camera`.
  Check CheckFrame(const uint8_t* frame, int camera, int width, int height, std::vector<uint8_t>* marked);

  bool detectorOn(int camera) const;
  int level(int camera) const;
  int rows() const { return rows_.load(); }

 private:
  struct Grid {
    std::array<std::array<uint8_t, motion::kSampleBytes>, 2> sample{};
    uint8_t toggle = 255;
    std::array<uint8_t, motion::kSampleBytes> change{}, previous{};
    bool primed = false;
    uint32_t generation = 0;  // primed since this InitMotionGrid
    int64_t next = 0;
  };
  struct Zones {
    motion::MotionZones zones;
    int level = 0;
    bool on = false;
    bool polygons = false;  // the polygon count is 1 or more
  };
  void Sample(Grid& g, const uint8_t* frame, int width, int height);
  void Mark(const Grid& g, int grid_rows, const uint8_t* frame, int width, int height, std::vector<uint8_t>* marked) const;
  void Sound(int result);

  Clock& clock_;
  MotionSound& sound_;
  std::atomic<int> rows_{60};
  std::atomic<uint32_t> generation_{1};     // InitMotionGrid counts it up
  std::array<Grid, kCameraCount> grids_;  // pump thread

  mutable std::mutex mu_;
  std::array<Zones, kCameraCount> cameras_;
  std::array<std::string, 2> soundFile_;
  std::array<bool, 2> playFile_{};
};

}  // namespace dvr::setup
