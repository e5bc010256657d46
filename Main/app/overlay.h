#pragma once
// Live video overlay in software: one UYVY surface as large as a captured
// frame (twice as large each way with double size). Each capture thread
// writes its frame at its pane's place and asks for the surface to be shown;
// the live view composites it, placed where positioning put it, wherever it
// painted the colour key.
//
// Threads: DrawFrame runs on the capture threads, the update thread only asks
// for a show; SetLayout, UpdateOverlayArea, TakeShow and the rest run on the
// user-interface thread.
// Locks: one, mu_ (the surface lock). It guards the surface, the layout and
// the placement; no other lock is taken while it is held, and the listener is
// called without it. The user-interface thread holds it only to copy the
// surface out, never while it paints: a capture thread waits at most for
// that copy or another camera's frame, never for painting.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "board/tvout_board.h"
#include "engine/capture_thread.h"
#include "refclock/ref_ticker.h"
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

// Where the surface is shown: the live view's window rectangle and client
// size, on a screen of the given size, all in the coordinates the surface is
// composited in.
struct OverlayTarget {
  SurfaceRect window;
  int clientWidth = 0, clientHeight = 0;
  int screenWidth = 0, screenHeight = 0;
};
// The destination of the surface for a target window: its window rectangle
// shrunk to the client size about its centre. With double size, layout 1
// takes twice the window each way (its picture fills the surface's upper-left
// quarter) and layouts 3 and 5 a third more (their panes fill three quarters
// of it each way); the other layouts fill the whole surface.
SurfaceRect OverlayDestination(const SurfaceRect& window, int client_width, int client_height, int layout,
                               bool double_size);

// The surface's description as handed to other parts; none without an overlay.
struct OverlayInfo {
  int width = 0, height = 0;
  uint32_t fourcc = 0;
};

class COverlayWnd final : public engine::OverlaySink, public board::TvOverlaySurface {
 public:
  COverlayWnd(bool ntsc, bool double_size);
  ~COverlayWnd() override;
  COverlayWnd(const COverlayWnd&) = delete;
  COverlayWnd& operator=(const COverlayWnd&) = delete;

  // Allocates the surface; false when it cannot be had (no overlay then).
  bool Open();
  void Close();  // also stops the update thread
  bool open() const;
  bool doubleSize() const { return double_; }
  // Called, on the thread that drew or on the update thread, when the surface
  // holds something to show and no show is pending: at most one at a time
  // until the live view takes it (TakeShow), so its thread is never flooded.
  // Set before frames are drawn and the update thread starts.
  void SetShowListener(std::function<void()> listener) { listener_ = std::move(listener); }
  // The layout: visible flags, code 1-9 (0 none), first and end channel. Taken
  // under the surface lock, so a frame is never drawn with half a layout.
  // With double size a new layout places the surface again (its destination
  // depends on the layout).
  void SetLayout(const std::array<bool, 16>& visible, int layout, int first, int end);
  // Places the surface for the live view where it now lies (its size, move
  // or the main window's change of it): the placement is worked out afresh.
  // False when it cannot be placed; the surface then stays where it was.
  // True without placing while closed.
  bool UpdateOverlayArea(const OverlayTarget& target);
  // Source (surface) and destination rectangles of the last placement.
  std::optional<OverlayPosition> position() const;
  // A surface that was lost: restore it or, when that fails, stop drawing.
  void SurfaceLost(bool restore_ok);

  void DrawFrame(int camera, const uint8_t* picture, int width, int height) override;

  // The update thread (CommonInfo byte 34): asks for a show every 30.303 ms on
  // the reference clock (`clock` for tests; the system's precise clock when
  // null). Stopping waits for its current step (at most one).
  bool StartUpdateThread(Clock* clock = nullptr);
  void StopUpdateThread();
  bool updateThreadRunning() const { return updater_.running(); }

  // What the live view shows, taken by it when it composites: clears the
  // pending show; copies the surface into `*surface` when it changed since
  // `*generation` (which it then updates); gives the placement. False when
  // closed or not placed.
  bool TakeShow(std::vector<uint8_t>* surface, uint64_t* generation, OverlayPosition* where);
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
  // Places the surface for target_ and the current layout (with mu_ held).
  // With double size an unchanged layout keeps the placement it has.
  bool RepositionLocked();
  // Asks for a show unless one is pending (no lock held).
  void RequestShow();

  static constexpr int kNoLayoutPlaced = 15;

  const bool ntsc_, double_;
  const int width_, height_;
  mutable std::mutex mu_;
  bool open_ = false;
  std::vector<uint8_t> surface_;
  std::vector<uint8_t> buffer_;
  std::array<bool, 16> visible_{};
  int layout_ = 0, first_ = 0, end_ = 0;
  uint64_t drawn_ = 0;
  uint64_t generation_ = 1;  // moves on with every change of the surface's content
  std::optional<OverlayTarget> target_;
  std::optional<OverlayPosition> position_;
  int placedLayout_ = kNoLayoutPlaced;  // layout of the last placement in double size
  CYuvScaler scaler_;

  std::function<void()> listener_;
  std::atomic<bool> showPending_{false};
  CRefTicker updater_;  // owner's thread only
};

}  // namespace dvr::recorder
