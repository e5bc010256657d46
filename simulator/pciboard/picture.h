#pragma once
// The simulated cameras' pictures (UYVY) and reading back what they show.
// Each picture carries the camera number (1-16) and a frame counter drawn as
// big block digits in a black band at the top, a camera-specific colour
// field, a bar that moves along the bottom, and a flickering checkerboard
// where the scenario puts motion. Positions are relative to the picture, so
// every capture size shows the same thing and the digits survive scaling
// and lossy compression.
#include <cstdint>
#include <optional>
#include <vector>

#include "scenario/scenario.h"

namespace dvr::sim {

inline constexpr int kFullWidth = 704;  // the camera's own picture width

struct PictureRow {
  int camera = 1;         // 1-16
  int64_t frame = 0;      // frame counter drawn (modulo 1,000,000)
  int64_t ms = 0;         // scenario time (moves the bar)
  std::optional<Rect> motion;  // in pixels of the full picture
  int full_height = 480;  // 480 or 576
};

// Draws the cameras' pictures cheaply: each row of a camera's base picture
// (its colour field, brightness ramp and the black band) is one UYVY pair
// repeated; only what changes from frame to frame is stamped on it (the
// digits, the moving bar, the motion checkerboard). Not thread-safe: one per
// drawing thread.
class CameraPictures {
 public:
  // Draws the row at vertical position `y_full` (a row of the full picture)
  // into `out`, `width` pixels (width * 2 bytes of UYVY).
  void DrawRow(const PictureRow& what, int y_full, int width, uint8_t* out);
  // A whole picture of width x height (rows scaled from the full picture).
  void DrawPicture(const PictureRow& what, int width, int height, uint8_t* out);
  // Brings row `y_full`, which holds the picture `before` drew there, up to
  // `what`: only the columns where the two can differ are drawn (the counter's
  // glyph cells that flip, where the bar moved from and to, the motion then
  // and now), as the whole cache lines that hold them, written past the
  // caches: call WritesDone() before another thread reads them.
  void RedrawRow(const PictureRow& before, const PictureRow& what, int y_full, int width, uint8_t* out);
  // Orders the rows RedrawRow wrote before whatever this thread writes next
  // (the hand-over of the picture).
  static void WritesDone();
  // The rows of the full picture, as ranges [first, end), where RedrawRow
  // from `before` to `what` (the same camera at the same height) may draw
  // anything: the others can be passed over without asking it.
  struct RowRanges {
    int count = 0;
    int range[4][2] = {};
    bool Holds(int y) const {
      for (int i = 0; i < count; ++i) {
        if (y >= range[i][0] && y < range[i][1]) return true;
      }
      return false;
    }
  };
  static RowRanges ChangingRows(const PictureRow& before, const PictureRow& what);

 private:
  // The base picture's pixels [x0, x1) of row `y_full` into `out`.
  static void FillBase(const PictureRow& what, int y_full, int x0, int x1, uint8_t* out);
  // Pixels [x0, x1) of row `y_full` (already within the picture); with
  // `luma_only`, over a row that holds the same camera's picture at this size,
  // only their luma is written.
  void DrawPart(const PictureRow& what, int y_full, int width, int x0, int x1, uint8_t* out,
                bool luma_only = false);
  std::vector<uint8_t> row_;  // a row drawn before it is written out
  // The runs of the last row RedrawRow drew in row_, and what decides them: a
  // field's next rows of the same band or bar often come out the same (the
  // band's rows within a glyph row, the bar's rows of one brightness), and
  // are then only written out again.
  struct RowKey {
    bool valid = false;
    int camera = 0, full_height = 0, width = 0, line_offset = 0, kind = 0, luma = 0;
    int64_t frame_before = 0, ms_before = 0, frame = 0, ms = 0;
    bool operator==(const RowKey&) const = default;
  };
  static constexpr int kMostRuns = 40;
  RowKey last_;
  int last_count_ = 0;
  int last_runs_[kMostRuns][2];  // pixels [x0, x1)
};

// One-off drawing (tests and tools): the same pictures.
void DrawCameraRow(const PictureRow& what, int y_full, int width, uint8_t* out);
void DrawCameraPicture(const PictureRow& what, int width, int height, uint8_t* out);

struct FrameStamp {
  int camera = 0;
  int64_t frame = 0;
};
// Reads the camera number and frame counter from a UYVY picture; nothing when
// the digits cannot be read. `stride` 0 means width * 2.
std::optional<FrameStamp> ReadFrameStamp(const uint8_t* uyvy, int width, int height, int stride = 0);

}  // namespace dvr::sim
