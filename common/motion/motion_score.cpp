/*
 * Reduces pictures to coarse brightness grids and decides from two of them which alarms motion
 * raises. SampleLuma fills a grid from one picture; DetectMotion compares two grids, scores the
 * zones and turns the scores into alarm bits, using whichever polygon test its rules name. The
 * caller keeps previous_change from call to call, since it decides which cells may be marked next.
 */
#include "motion/motion_score.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace dvr::motion {

// Cells the picture does not reach keep their old value, as does the whole grid when the picture
// is null or a size is not positive.
void SampleLuma(const uint8_t* picture, int format, int width, int height, uint8_t* samples) {
  if (!picture || width <= 0 || height <= 0) return;
  int columns, rows, byte_step, line_step;
  switch (format) {
    case 2: columns = width / 8; rows = height / 4; byte_step = 16; line_step = 4; break;
    case 3: columns = width / 4; rows = height / 4; byte_step = 8; line_step = 4; break;
    // Divisors and steps belong together: 8 pixels of two bytes make a step of 16. Here 704 x 480
    // gives 88 columns and 60 rows.
    default: columns = width / 8; rows = height / 8; byte_step = 16; line_step = 8; break;
  }
  columns = std::min(columns, kGridColumns);
  rows = std::min(rows, kSampleBytes / kGridColumns);
  const size_t limit = static_cast<size_t>(width) * height * 2;
  for (int r = 0; r < rows; ++r) {
    // The 1 skips the chroma byte that leads each UYVY pair. The 2ull makes the product 64 bits
    // wide.
    const size_t row = 1 + 2ull * width * r * line_step;
    for (int c = 0; c < columns; ++c) {
      const size_t at = row + static_cast<size_t>(c) * byte_step;
      if (at >= limit) return;
      samples[r * kGridColumns + c] = picture[at];
    }
  }
}

bool PolygonContains(const std::vector<GridPoint>& polygon, int x, int y) {
  // Doubled coordinates: the cell centre (x + 0.5, y + 0.5) becomes integral.
  const int64_t px = 2 * int64_t{x} + 1, py = 2 * int64_t{y} + 1;
  // Doubled corners are even and the centre is odd, so no corner lies level with the centre and no
  // crossing is counted twice.
  const size_t n = polygon.size();
  if (n < 3) return false;
  int winding = 0;
  for (size_t i = 0; i < n; ++i) {
    const int64_t ax = 2 * int64_t{polygon[i].x}, ay = 2 * int64_t{polygon[i].y};
    const int64_t bx = 2 * int64_t{polygon[(i + 1) % n].x}, by = 2 * int64_t{polygon[(i + 1) % n].y};
    // The sign tells on which side of the edge the centre lies. For cell (10, 10) in the square 10
    // to 20, only the edge at x = 20 counts, with cross 380, so winding ends at 1.
    const int64_t cross = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
    if (ay <= py) {
      if (by > py && cross > 0) ++winding;
    } else if (by <= py && cross < 0) {
      --winding;
    }
  }
  return winding != 0;
}

bool PolygonContainsEvenOdd(const std::vector<GridPoint>& polygon, int x, int y) {
  const int64_t px = 2 * int64_t{x} + 1, py = 2 * int64_t{y} + 1;
  const size_t n = polygon.size();
  if (n < 3) return false;
  bool inside = false;
  // j trails i and starts at the last point, which brings in the closing edge.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const int64_t ax = 2 * int64_t{polygon[i].x}, ay = 2 * int64_t{polygon[i].y};
    const int64_t bx = 2 * int64_t{polygon[j].x}, by = 2 * int64_t{polygon[j].y};
    if ((ay > py) == (by > py)) continue;
    // The edge crosses the line y = py: is the crossing right of px?
    const int64_t lhs = (px - ax) * (by - ay), rhs = (bx - ax) * (py - ay);
    // This compares px with the crossing without dividing; multiplying by a negative by - ay turns
    // the inequality round.
    if (by > ay ? lhs < rhs : lhs > rhs) inside = !inside;
  }
  return inside;
}

int DetectMotion(const uint8_t* newer, const uint8_t* older, int rows, const MotionZones& zones, int level,
                 uint8_t* change, uint8_t* previous_change, const MotionRules& rules) {
  const int rect_count = std::clamp(zones.rectCount, 0, 16);
  const size_t polygon_count = std::min<size_t>(zones.polygons.size(), 16);
  std::array<int, 16> rect_score{}, polygon_score{};
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < kGridColumns; ++x) {
      const int i = y * kGridColumns + x;
      // Each value is divided before subtracting, so steps matter: 103 and 120 give 12 and 15, a
      // change, while 96 and 119 give 12 and 14, none.
      const int d = std::abs(newer[i] / 8 - older[i] / 8);
      if (d <= 2) {
        change[i] = 0;
        continue;
      }
      bool in_zone = false;
      for (int k = 0; k < rect_count; ++k)
        if (zones.rects[k].Contains(x, y)) {
          rect_score[k] += 3;
          in_zone = true;
        }
      for (size_t k = 0; k < polygon_count; ++k)
        if (zones.polygons[k].cls != 0 && rules.inside(zones.polygons[k].points, x, y)) {
          polygon_score[k] += 3;
          in_zone = true;
        }
      // A cell that changes on every call is therefore marked on every second one. The zone scores
      // above do not depend on this.
      change[i] = (in_zone || !rules.markZonesOnly) && !previous_change[i] ? 1 : 0;
    }
  }
  std::memcpy(previous_change, change, static_cast<size_t>(rows) * kGridColumns);

  int result = 0;
  auto raise = [&](int cls) {
    if (cls == 1) result |= kAlarm1;
    if (cls == 2) result |= kAlarm2;
  };
  // The maps are already updated here, so a low level still yields marks.
  if (level < 2) return 0;  // unsigned level - 2 would never be reached
  // Level 10 gives 8, which three changed cells reach with 9. Level 2 gives 0, which a zone meets
  // without any change.
  const int threshold = level - 2;
  for (int k = 0; k < rect_count; ++k)
    if (rect_score[k] >= threshold) raise(zones.rectClass[k]);
  for (size_t k = 0; k < polygon_count; ++k)
    if (zones.polygons[k].cls != 0 && polygon_score[k] >= threshold) raise(zones.polygons[k].cls);
  return result;
}

}  // namespace dvr::motion
