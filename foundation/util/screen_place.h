#pragma once
// Where the suite's windows sit: about the centre of the first of several
// side-by-side screens. Every program places its windows through these.
#include <algorithm>

namespace dvr {

struct ScreenPoint {
  int x = 0, y = 0;
  bool operator==(const ScreenPoint&) const = default;
};
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// Centre of the first screen: (W / (2 x (W / H)), H / 2). A portrait screen
// (W < H) counts W / H as 1, and sizes below 1 as 1, so nothing divides by 0.
constexpr ScreenPoint ScreenCentre(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  int screens = std::max(width / height, 1);
  return {width / (2 * screens), height / 2};
}

// A window of the given size about that centre.
constexpr ScreenRect CentredRect(int screenWidth, int screenHeight, int width, int height) {
  ScreenPoint c = ScreenCentre(screenWidth, screenHeight);
  return {c.x - width / 2, c.y - height / 2, width, height};
}

}  // namespace dvr
