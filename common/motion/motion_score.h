#pragma once
// Motion detection on sub-sampled luma grids: 88 columns by 60 (NTSC) or 71
// (PAL) rows, compared 200 ms apart, scored per zone rectangle and polygon.
// The recorder and the configuration program's preview share this scoring;
// they differ only in the rules below (which polygon test, which cells are
// marked).
#include <array>
#include <cstdint>
#include <vector>

namespace dvr::motion {

inline constexpr int kGridColumns = 88;
inline constexpr int kSampleBytes = 7040;  // 88 x 80, the largest grid sampled

inline int GridRows(bool ntsc) { return ntsc ? 60 : 71; }

// Samples the luma (odd bytes of the UYVY picture) of a picture of the
// format's size into `samples` (row r, column c at r x 88 + c). Reads only
// inside width x height x 2 bytes.
void SampleLuma(const uint8_t* picture, int format, int width, int height, uint8_t* samples);

struct GridRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // grid cells; right and bottom excluded
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct GridPoint {
  int x = 0, y = 0;
};

// True when the cell (x, y) lies in the polygon by the non-zero winding rule
// (the cell is taken at its centre).
bool PolygonContains(const std::vector<GridPoint>& polygon, int x, int y);
// The same by the even-odd (alternate) rule: a point inside an odd number of
// the outline's loops. Used where zones are hit-tested as filled regions.
bool PolygonContainsEvenOdd(const std::vector<GridPoint>& polygon, int x, int y);

struct MotionZones {
  int rectCount = 0;  // 0-16
  std::array<GridRect, 16> rects{};
  std::array<uint8_t, 16> rectClass{};  // 1 or 2; other values raise nothing
  struct Polygon {
    int cls = 0;  // 1 or 2 (0: not used)
    std::vector<GridPoint> points;
  };
  std::vector<Polygon> polygons;  // at most 16; used when not empty
};

struct MotionRules {
  using PolygonTest = bool (*)(const std::vector<GridPoint>&, int x, int y);
  PolygonTest inside = PolygonContains;
  // Marks only changed cells inside a zone (else every changed cell).
  bool markZonesOnly = false;
};

inline constexpr int kAlarm1 = 1;
inline constexpr int kAlarm2 = 2;

// Compares two sample grids and scores every zone: each changed cell (luma / 8
// differs by more than 2) adds 3 to each rectangle and polygon that contains
// it. A zone whose score reaches level - 2 (never for a level below 2) raises
// its class. The change map gets 1 for each marked cell that was not marked
// in `previous_change`, which then takes the change map. Result: kAlarm1 |
// kAlarm2 bits.
int DetectMotion(const uint8_t* newer, const uint8_t* older, int rows, const MotionZones& zones, int level,
                 uint8_t* change, uint8_t* previous_change, const MotionRules& rules = {});

}  // namespace dvr::motion
