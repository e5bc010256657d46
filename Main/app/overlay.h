#pragma once
// Live video overlay in software: one UYVY surface as large as a captured
// frame (twice as large each way with double size). Each capture thread
// writes its frame at its pane's place; the live view composites the surface
// wherever it painted the colour key.
//
// Threads: DrawFrame runs on the capture threads; SetLayout, Snapshot and the
// rest on the user-interface thread. One lock (mu_) guards the surface and the
// layout; no other lock is taken while it is held.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "board/tvout_board.h"
#include "engine/capture_thread.h"
#include "yuv/yuv_scaler.h"

namespace dvr::recorder {

inline constexpr uint32_t kColourKey = 0xFF00FF;

struct SurfaceRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const SurfaceRect&) const = default;
};

// Pane size classes 1-6: row bytes and lines of one pane (frame width 704).
int PaneRowBytes(int cls, bool ntsc, bool double_size);
int PaneLines(int cls, bool ntsc, bool double_size);
// Class of a pane (0 = none) for layout codes 1-9.
int PaneClass(int layout, int pane);
struct PanePlace {
  int cls = 0;
  int xBytes = 0;
  int line = 0;
};
// Where pane `pane` of a layout lies on the surface; class 0 when it has none.
PanePlace PlacePane(int layout, int pane, bool ntsc, bool double_size);

// Alignment of v to a: mode 0 up, 1 down, 2 to the nearer side (below a / 2 down).
int AlignValue(int v, int a, int mode);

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
std::optional<OverlayPosition> PositionOverlay(SurfaceRect d, int s, int t, int sw, int sh, const OverlayCaps& caps);

// The surface's description as handed to other parts; none without an overlay.
struct OverlayInfo {
  int width = 0, height = 0;
  uint32_t fourcc = 0;
};

class COverlayWnd final : public engine::OverlaySink, public board::TvOverlaySurface {
 public:
  COverlayWnd(bool ntsc, bool double_size);
  // Allocates the surface; false when it cannot be had (no overlay then).
  bool Open();
  void Close();
  bool open() const;
  // The layout: visible flags, code 1-9 (0 none), first and end channel. Taken
  // under the surface lock, so a frame is never drawn with half a layout.
  void SetLayout(const std::array<bool, 16>& visible, int layout, int first, int end);
  // A surface that was lost: restore it or, when that fails, stop drawing.
  void SurfaceLost(bool restore_ok);

  void DrawFrame(int camera, const uint8_t* picture, int width, int height) override;

  // A copy of the surface (UYVY rows of width() x 2 bytes); false when closed.
  bool Snapshot(std::vector<uint8_t>* out) const;
  int width() const { return width_; }
  int height() const { return height_; }
  uint64_t framesDrawn() const;
  std::optional<OverlayInfo> GetOverlayRect() const;

  // The TV-out board's look at the surface. A software surface has no bus
  // address: the board is handed the surface's handle and its pitch.
  static constexpr uint32_t kBoardSurfaceHandle = 1;
  bool LockForBoard(uint32_t* address, uint32_t* pitch) override;
  void Unlock() override;

 private:
  // The pane picture in the pane's size (the frame itself, or scaled into buffer_).
  const uint8_t* PanePicture(int cls, int format, const uint8_t* picture);

  const bool ntsc_, double_;
  const int width_, height_;
  mutable std::mutex mu_;
  bool open_ = false;
  std::vector<uint8_t> surface_;
  std::vector<uint8_t> buffer_;
  std::array<bool, 16> visible_{};
  int layout_ = 0, first_ = 0, end_ = 0;
  uint64_t drawn_ = 0;
  CYuvScaler scaler_;
};

// UYVY rows to 0xAARRGGBB pixels.
void UyvyToArgb(const uint8_t* uyvy, int width, int height, uint32_t* out);

}  // namespace dvr::recorder
