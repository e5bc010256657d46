#pragma once
// Where an overlay surface shows on the screen: its destination kept within
// the surface's stretch limits, cut at the screen's edges (the source cut in
// proportion) and aligned. The recorder's live view and the configuration
// program's preview both place their surface through this.
#include <algorithm>
#include <cstdint>
#include <optional>

namespace dvr {

// Told when a surface cannot be placed on a size, move or area update.
inline constexpr const char* kOverlayAreaUpdateFail = "Overlay Area Update Fail";
// The update thread's step ("Express", CommonInfo byte 34), in 100 ns units
// of the reference clock: 30.303 ms.
inline constexpr int64_t kOverlayUpdateStep = 303030;

struct SurfaceRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const SurfaceRect&) const = default;
};

// Alignment of v to a: mode 0 up, 1 down, 2 to the nearer side (below a / 2 down).
inline int AlignValue(int v, int a, int mode) {
  if (a <= 1 || v == 0 || v % a == 0) return v;
  const int below = v / a * a;
  switch (mode) {
    case 0: return below + a;
    case 1: return below;
    default: return v < a / 2 ? below : below + a;
  }
}

// What the surface allows: stretch factors x1000 (0 = no limit) and alignments.
struct OverlayCaps {
  int minStretch = 0, maxStretch = 0;
  int destBoundary = 0, srcBoundary = 0, destSize = 0, srcSize = 0;
};
struct OverlayPosition {
  SurfaceRect source;       // surface coordinates
  SurfaceRect destination;  // screen coordinates
};

// Places a surface of s x t at destination d on a screen of sw x sh: stretch
// limits, clipping against the screen (the source is cut in proportion) and
// alignment. nullopt when nothing can be shown.
inline std::optional<OverlayPosition> PositionOverlay(SurfaceRect d, int s, int t, int sw, int sh,
                                                      const OverlayCaps& caps) {
  if (s <= 0 || t <= 0 || sw <= 0 || sh <= 0) return std::nullopt;
  auto limit = [&](int& lo, int& hi, int size) {
    const int64_t f = static_cast<int64_t>(hi - lo) * 1000 / size;
    if (caps.minStretch != 0 && f < caps.minStretch) hi = lo + static_cast<int>(int64_t{size} * caps.minStretch / 1000);
    if (caps.maxStretch != 0 && f > caps.maxStretch) hi = lo + static_cast<int>(int64_t{size} * caps.maxStretch / 1000);
  };
  limit(d.left, d.right, s);
  limit(d.top, d.bottom, t);
  if (d.right <= 0 || d.bottom <= 0 || d.left >= sw || d.top >= sh || d.width() <= 0 || d.height() <= 0)
    return std::nullopt;
  const int64_t yf = static_cast<int64_t>(d.height()) * 1000 / t;
  const int64_t xf = static_cast<int64_t>(d.width()) * 1000 / s;
  if (xf <= 0 || yf <= 0) return std::nullopt;
  SurfaceRect r{0, 0, s, t}, e{std::max(d.left, 0), std::max(d.top, 0), std::min(d.right, sw), std::min(d.bottom, sh)};
  if (d.left < 0) r.left = static_cast<int>(-int64_t{d.left} * 1000 / xf);
  if (d.top < 0) r.top = static_cast<int>(-int64_t{d.top} * 1000 / yf);
  if (d.right > sw) r.right = s - static_cast<int>(int64_t{d.right - sw} * 1000 / xf);
  if (d.bottom > sh) r.bottom = t - static_cast<int>(int64_t{d.bottom - sh} * 1000 / yf);
  r.left = AlignValue(r.left, caps.srcBoundary, 2);
  r.right = r.left + AlignValue(r.right - r.left, caps.srcSize, 2);
  e.left = AlignValue(e.left, caps.destBoundary, 2);
  e.right = e.left + AlignValue(e.right - e.left, caps.destSize, 2);
  if (r.width() <= 0 || r.height() <= 0 || e.width() <= 0 || e.height() <= 0) return std::nullopt;
  if (e.right <= 0 || e.bottom <= 0 || e.left >= sw || e.top >= sh) return std::nullopt;
  return OverlayPosition{r, e};
}

}  // namespace dvr
