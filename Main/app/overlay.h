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
#include "util/overlay_place.h"
#include "yuv/uyvy_rgb.h"
#include "yuv/yuv_scaler.h"

namespace dvr::recorder {

inline constexpr uint32_t kColourKey = 0xFF00FF;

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

}  // namespace dvr::recorder
