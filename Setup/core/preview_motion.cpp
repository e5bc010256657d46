/*
 * Scores a previewed camera's frames for motion by comparing two luma samples taken at least 200
 * ms apart. ReloadMotionSettings copies levels, rectangles and one on-flag into cameras_ under
 * mu_, and RefreshZones the polygons and sounds. CheckFrame samples, scores under the same lock,
 * marks a copy of the picture and plays the alarms, in that order. After InitMotionGrid a camera's
 * first frame just primes its sample, so a verdict needs a later one.
 */
#include "preview_motion.h"

#include <algorithm>
#include <cstring>

#include "settings/text_field.h"

namespace dvr::setup {

namespace {
constexpr int kFormat352 = 3;  // 352 x 240/288: every fourth pixel and line
constexpr int kPolygonDivisor = 4;  // zone points are pixels, cells are 4 x 4
}  // namespace

// With start 22 and end 6 the window wraps: hour 23 passes hour >= 22, hour 5 passes hour < 6, and
// hour 6 is day again. A sensitivity of 10 gives level 50.
int MotionLevel(const CameraInfo& camera, int hour) {
  const int s = camera.nightStartHour, e = camera.nightEndHour;
  const bool night = camera.nightOn == 1 && (e < s ? (hour >= s || hour < e) : (hour >= s && hour < e));
  return (night ? camera.nightSensitivity : camera.daySensitivity) * 5;
}

CPreviewMotion::CPreviewMotion(Clock& clock, MotionSound& sound) : clock_(clock), sound_(sound) {}

void CPreviewMotion::InitMotionGrid(bool pal) {
  rows_ = motion::GridRows(!pal);
  // The new count makes CheckFrame discard a camera's samples on its next frame, so this thread
  // need not touch grids_.
  ++generation_;
}

void CPreviewMotion::ReloadMotionSettings(const SetupRecords& records, int camera, bool on) {
  const int hour = clock_.LocalTime().wHour;
  {
    std::lock_guard g(mu_);
    for (int c = 0; c < kCameraCount; ++c) {
      const CameraInfo& cam = records.camera[c];
      motion::MotionZones& z = cameras_[c].zones;
      cameras_[c].level = MotionLevel(cam, hour);
      z.rectCount = std::min<int>(cam.rectCount, 16);
      for (int k = 0; k < 16; ++k) {
        z.rects[k] = {cam.rectLeft[k], cam.rectTop[k], cam.rectRight[k], cam.rectBottom[k]};
        z.rectClass[k] = cam.rectClass[k];
      }
    }
    if (camera >= 0 && camera < kCameraCount) cameras_[camera].on = on;
  }
  // RefreshZones locks mu_ itself and std::mutex is not recursive, so the block above has to end
  // first.
  RefreshZones(records.mdset);
}

void CPreviewMotion::RefreshZones(const MDSetInfo& mdset) {
  std::lock_guard g(mu_);
  for (int c = 0; c < kCameraCount; ++c) {
    const MotionZoneBlock& block = mdset.zones[c];
    Zones& z = cameras_[c];
    z.polygons = block.polygonCount >= 1;
    // Starting from empty polygons drops the points of the last call; a slot of class 0 stays
    // empty but keeps its index. Pixel point (100, 50) becomes cell (25, 12).
    z.zones.polygons.assign(kMotionPolygons, {});
    for (int k = 0; k < kMotionPolygons; ++k) {
      const MotionPolygon& src = block.polygons[k];
      motion::MotionZones::Polygon& p = z.zones.polygons[k];
      p.cls = src.cls;
      if (p.cls == 0) continue;
      const int n = std::clamp<int32_t>(src.pointCount, 0, kPolygonPoints);
      for (int i = 0; i < n; ++i)
        p.points.push_back({src.points[i].x / kPolygonDivisor, src.points[i].y / kPolygonDivisor});
    }
  }
  soundFile_[0] = ReadText(mdset.soundFile1);
  soundFile_[1] = ReadText(mdset.soundFile2);
  playFile_ = {mdset.playKind1 != 0, mdset.playKind2 != 0};
}

bool CPreviewMotion::detectorOn(int camera) const {
  std::lock_guard g(mu_);
  return camera >= 0 && camera < kCameraCount && cameras_[camera].on;
}

int CPreviewMotion::level(int camera) const {
  std::lock_guard g(mu_);
  return camera >= 0 && camera < kCameraCount ? cameras_[camera].level : 0;
}

// The newest sample is in sample[toggle] and the one before it in the other buffer, which
// CheckFrame reaches as !toggle.
void CPreviewMotion::Sample(Grid& g, const uint8_t* frame, int width, int height) {
  g.toggle = g.toggle == 0 ? 1 : 0;  // 255 -> 0, then 0 <-> 1
  motion::SampleLuma(frame, kFormat352, width, height, g.sample[g.toggle].data());
}

CPreviewMotion::Check CPreviewMotion::CheckFrame(const uint8_t* frame, int camera, int width, int height,
                                                 std::vector<uint8_t>* marked) {
  Check out;
  if (!frame || camera < 0 || camera >= kCameraCount || width <= 0 || height <= 0) return out;
  Grid& g = grids_[camera];
  const int64_t now = clock_.NowMs();
  const int rows = rows_.load();
  if (const uint32_t generation = generation_.load(); g.generation != generation) {
    g.generation = generation;
    g.primed = false;
    g.toggle = 255;
  }
  if (!g.primed) {
    Sample(g, frame, width, height);
    g.next = now + kMotionPaceMs;
    g.primed = true;
    return out;
  }
  if (now < g.next) return out;
  g.next = now + kMotionPaceMs;
  // Sampled before the on-flag is looked at, so a detector just switched on compares with the last
  // paced sample, not with one from before it was switched off.
  Sample(g, frame, width, height);

  {
    std::lock_guard l(mu_);
    const Zones& z = cameras_[camera];
    if (!z.on) return out;
    const motion::MotionRules rules{motion::PolygonContainsEvenOdd, true};
    if (z.polygons) {
      out.result = motion::DetectMotion(g.sample[g.toggle].data(), g.sample[!g.toggle].data(), rows, z.zones,
                                        z.level, g.change.data(), g.previous.data(), rules);
    } else {
      // RefreshZones fills the polygon list with kMotionPolygons entries even for a count of 0, so
      // rectangle scoring gets a copy without them.
      motion::MotionZones rects = z.zones;
      rects.polygons.clear();
      out.result = motion::DetectMotion(g.sample[g.toggle].data(), g.sample[!g.toggle].data(), rows, rects,
                                        z.level, g.change.data(), g.previous.data(), rules);
    }
  }
  out.checked = true;
  out.marked = marked && std::any_of(g.change.begin(), g.change.begin() + rows * motion::kGridColumns,
                                     [](uint8_t v) { return v != 0; });
  if (out.marked) Mark(g, rows, frame, width, height, marked);
  Sound(out.result);
  return out;
}

// A cell is 4 lines by 8 bytes, as UYVY takes 2 bytes a pixel. With width 352 a line is 704 bytes,
// so cell row 2, column 3 starts at 4 * 2 * 704 + 8 * 3 = 5656.
void CPreviewMotion::Mark(const Grid& g, int grid_rows, const uint8_t* frame, int width, int height,
                          std::vector<uint8_t>* marked) const {
  const size_t line = static_cast<size_t>(width) * 2;
  marked->assign(frame, frame + line * height);
  // Cells beyond the picture are cut off, which keeps the writes below inside the copy.
  const int columns = std::min(motion::kGridColumns, width / 4);
  const int rows = std::min(grid_rows, height / 4);
  uint8_t mark[4];
  std::memcpy(mark, &kMotionMark, 4);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      if (!g.change[r * motion::kGridColumns + c]) continue;
      uint8_t* block = marked->data() + 4 * r * line + 8 * c;
      std::memcpy(block, mark, 4);                 // line 0, first pixel pair
      std::memcpy(block + line + 4, mark, 4);      // line 1, second pair
      std::memcpy(block + 2 * line, mark, 4);      // line 2, first pair
      std::memcpy(block + 3 * line + 4, mark, 4);  // line 3, second pair
    }
}

// The choices are copied under the lock and the sounds started outside it, so a settings change
// does not wait for them. Result 3 has both bits set and sounds both classes.
void CPreviewMotion::Sound(int result) {
  if (!result) return;
  std::array<std::string, 2> files;
  std::array<bool, 2> play;
  {
    std::lock_guard l(mu_);
    files = soundFile_;
    play = playFile_;
  }
  for (int k = 0; k < 2; ++k) {
    if (!(result & (1 << k))) continue;
    if (play[k]) sound_.PlayFile(files[k]);
    else sound_.Beep(3200, 50);
  }
}

}  // namespace dvr::setup
