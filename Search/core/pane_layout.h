#pragma once
// Where played pictures go in the picture area: the display size of a
// frame, the pane groups of the 1, 4, 9 and 16 pane layouts, each camera's
// cell, and one pane's destination and source with zoom, cut and pan; the
// texts written over a pane and beside the display.
#include <cstdint>
#include <string>

#include "base/systemtime.h"

namespace dvr::search {

// The picture area's client size, and the largest pane in the single pane.
inline constexpr int kDisplayWidth = 720, kDisplayHeight = 576;
inline constexpr int kDateStripHeight = 28;  // the date and time line at a pane's top
inline constexpr int kTitleTopMargin = 20;   // a title never starts higher below a pane's top
inline constexpr int kPaneFontHeight = 15;   // on-screen text font height (the NT family's)

struct PixRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  bool operator==(const PixRect&) const = default;
};

struct PixSize {
  int w = 0, h = 0;
  bool operator==(const PixSize&) const = default;
};

// Frames of width 640 or more and height 300 or less (the half-height
// formats) are shown at twice their height.
PixSize DisplaySize(int width, int height);

inline int PanesPerRow(int display_mode) { return display_mode + 1; }
// The pane group a camera belongs to in a layout: single pane the camera,
// four panes camera / 4, nine panes camera / 9, sixteen panes 0.
int PaneGroupOf(int display_mode, int camera);
// The first camera of a group: single pane the group (a camera), four panes
// 4g, nine panes 7g (cameras 0-8 or 7-15), sixteen panes 0.
int FirstCameraOfGroup(int display_mode, int group);
// Number of cameras a group shows.
inline int GroupSize(int display_mode) { return PanesPerRow(display_mode) * PanesPerRow(display_mode); }
bool InGroup(int display_mode, int first_camera, int camera);

// The cell of `camera` in the picture area (client width x height): the
// single pane centres the display size; several panes give the k-th camera
// of the group (k = camera - first) row k / per-row, column k mod per-row.
// Empty when the camera is not in the visible group.
PixRect PaneCell(int display_mode, int first_camera, int camera, PixSize display_size, int client_width = kDisplayWidth,
                 int client_height = kDisplayHeight);

// The mouse over the picture area, as the pane's parent reports it.
struct MouseState {
  bool dragging = false;  // the left button is held on the picture
  int x = 0, y = 0;       // the current mouse point
};

// One flag for x and one for y serve every pane: the first cut of the run
// starts centred.
struct FirstCut {
  bool xDone = false, yDone = false;
};

struct PaneLayout {
  PixRect source;  // in picture pixels; y counts from the picture's bottom row
  PixRect dest;    // in the picture area
};

// One camera's pane: zoom, cut and pan of the single pane.
class CDisplayPane {
 public:
  // Lays the pane out for a picture of `width` x `height` in `cell`. With
  // several panes the destination is the cell. In the single pane, zoom
  // level z grows the destination by z quarters of the cell each way,
  // centred on the cell; a destination wider than 720 or higher than 576 is
  // cut to that size and the source follows the kept pan less the drag.
  PaneLayout Layout(int width, int height, const PixRect& cell, int display_mode, int zoom, const MouseState& mouse,
                    FirstCut* first_cut);
  // The default size: drag and pan forgotten.
  void ClearDrag();
  const PaneLayout& last() const { return last_; }

 private:
  int panX_ = 0, panY_ = 0;
  int keptX_ = 0, keptY_ = 0;
  PaneLayout last_;
};

// Whether zoom in may go on: the visible source is at least a sixth of the picture.
inline bool ZoomInAllowed(const PaneLayout& l, int picture_width) { return l.source.w * 6 >= picture_width; }

// On-screen texts of a pane: the frame's date and time by language index,
// and the camera number " Cam%02d" (camera index + 1).
std::string PaneDateText(int language, const SYSTEMTIME& t);
std::string PaneCameraText(int camera);
// The date labels beside the display: the on-screen date with one trailing blank.
std::string LabelDateText(int language, int year, int month, int day);
std::string LabelTimeText(int hour, int minute, int second);
// Where a title block of `text_height` pixels starts in a pane: its bottom
// meets the pane's bottom, but never above 20 pixels below the pane's top.
int TitleTop(const PixRect& pane, int text_height);
// The title's rectangle: the lower right quarter, from the centre to the right edge.
PixRect TitleRect(const PixRect& pane, int text_height);

}  // namespace dvr::search
