/*
 * Computes where a camera's picture lands in the picture area and which part of it is shown, and
 * formats the texts around it. DisplaySize and PaneCell give the cell, from which
 * CDisplayPane::Layout derives destination and source rectangles. Layout carries the pan and the
 * last mouse point from call to call, so each drag is measured as the movement since the call
 * before.
 */
#include "pane_layout.h"

#include <algorithm>
#include <cstdio>

namespace dvr::search {

PixSize DisplaySize(int width, int height) {
  // A 704 x 288 picture is shown as 704 x 576, while 352 x 288 keeps its size.
  if (width >= 640 && height <= 300) return {width, height * 2};
  return {width, height};
}

int PaneGroupOf(int display_mode, int camera) {
  switch (display_mode) {
    case 0: return camera;
    case 1: return camera / 4;
    case 2: return camera / 9;
    default: return 0;
  }
}

int FirstCameraOfGroup(int display_mode, int group) {
  switch (display_mode) {
    case 0: return group;
    case 1: return 4 * group;
    // The two groups of nine overlap: cameras 7 and 8 are shown by both, though PaneGroupOf puts
    // them in group 0.
    case 2: return 7 * group;
    default: return 0;
  }
}

bool InGroup(int display_mode, int first_camera, int camera) {
  return camera >= first_camera && camera < first_camera + GroupSize(display_mode);
}

PixRect PaneCell(int display_mode, int first_camera, int camera, PixSize display_size, int client_width,
                 int client_height) {
  if (!InGroup(display_mode, first_camera, camera)) return {};
  if (display_mode == 0)
    return {(client_width - display_size.w) / 2, (client_height - display_size.h) / 2, display_size.w,
            display_size.h};
  const int per_row = PanesPerRow(display_mode);
  const int w = client_width / per_row, h = client_height / per_row;
  // In the four pane layout of a 720 x 576 area the fourth camera has k = 3, which gives column 1,
  // row 1 and the cell at 360, 288.
  const int k = camera - first_camera;
  return {(k % per_row) * w, (k / per_row) * h, w, h};
}

PaneLayout CDisplayPane::Layout(int width, int height, const PixRect& cell, int display_mode, int zoom,
                                const MouseState& mouse, FirstCut* first_cut) {
  PaneLayout l;
  l.source = {0, 0, width, height};
  l.dest = cell;
  if (display_mode != 0 || width <= 0 || height <= 0 || cell.empty()) {
    // The mouse point is kept even when nothing can be panned, so a later drag does not start with
    // a jump from an old point.
    keptX_ = mouse.x;
    keptY_ = mouse.y;
    return last_ = l;
  }
  const int z = std::max(zoom, 0);
  const int grow_w = z * (cell.w / 4), grow_h = z * (cell.h / 4);
  // A cell of 704 x 576 at 8, 0 with zoom 2 grows by 352 x 288 and becomes 1056 x 864 at -168,
  // -144.
  l.dest = {cell.x - grow_w / 2, cell.y - grow_h / 2, cell.w + grow_w, cell.h + grow_h};
  // The drag since the last layout, in picture pixels.
  int drag_x = 0, drag_y = 0;
  if (mouse.dragging) {
    drag_x = static_cast<int>(int64_t{mouse.x - keptX_} * width / l.dest.w);
    drag_y = static_cast<int>(int64_t{mouse.y - keptY_} * height / l.dest.h);
  }
  if (l.dest.w > kDisplayWidth) {
    const int dw = l.dest.w;
    // The source shrinks in the ratio of the cut: 720 of 1056 destination pixels show 720 * 704 /
    // 1056 = 480 of 704 picture pixels.
    l.source.w = static_cast<int>(int64_t{kDisplayWidth} * width / dw);
    l.dest.x = 0;
    l.dest.w = kDisplayWidth;
    int x;
    if (!first_cut->xDone) {
      // The first cut is centred: 704 * 168 / 1056 = 112, which leaves 112 picture pixels hidden
      // on either side of the 480.
      x = static_cast<int>(int64_t{width} * ((dw - kDisplayWidth) / 2) / dw) - drag_x;
      first_cut->xDone = true;
    } else {
      x = panX_ - drag_x;
    }
    // The clamped value is what is kept, so dragging past an edge builds up no hidden distance to
    // be dragged back.
    l.source.x = panX_ = std::clamp(x, 0, std::max(0, width - l.source.w));
  }
  if (l.dest.h > kDisplayHeight) {
    const int dh = l.dest.h;
    l.source.h = static_cast<int>(int64_t{kDisplayHeight} * height / dh);
    l.dest.y = 0;
    l.dest.h = kDisplayHeight;
    int y;
    if (!first_cut->yDone) {
      // The drag is added here but subtracted for x, because source y counts from the bottom row
      // while mouse y grows downwards.
      y = static_cast<int>(int64_t{height} * ((dh - kDisplayHeight) / 2) / dh) + drag_y;
      first_cut->yDone = true;
    } else {
      y = panY_ + drag_y;
    }
    l.source.y = panY_ = std::clamp(y, 0, std::max(0, height - l.source.h));
  }
  keptX_ = mouse.x;
  keptY_ = mouse.y;
  return last_ = l;
}

void CDisplayPane::ClearDrag() {
  panX_ = panY_ = 0;
  last_ = {};
}

std::string PaneDateText(int language, const SYSTEMTIME& t) {
  char buf[64];
  switch (language) {
    case 1: case 2: case 10:
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d   %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                    t.wMinute, t.wSecond);
      break;
    case 5: case 8:
      std::snprintf(buf, sizeof buf, "%02d.%02d.%04d   %02d:%02d:%02d", t.wDay, t.wMonth, t.wYear, t.wHour,
                    t.wMinute, t.wSecond);
      break;
    case 12:
      std::snprintf(buf, sizeof buf, "%04d.%02d.%02d   %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                    t.wMinute, t.wSecond);
      break;
    default:
      std::snprintf(buf, sizeof buf, "%02d/%02d/%04d   %02d:%02d:%02d", t.wDay, t.wMonth, t.wYear, t.wHour,
                    t.wMinute, t.wSecond);
      break;
  }
  return buf;
}

std::string PaneCameraText(int camera) {
  char buf[16];
  // The remainder keeps the number to two digits: camera index 0 gives 01, and index 99 gives 00.
  std::snprintf(buf, sizeof buf, " Cam%02d", (camera + 1) % 100);
  return buf;
}

std::string LabelDateText(int language, int y, int m, int d) {
  char buf[32];
  // The language cases must stay the same as in PaneDateText, or the label and the pane would show
  // one date in two orders.
  switch (language) {
    case 1: case 2: case 10: std::snprintf(buf, sizeof buf, "%04d-%02d-%02d ", y, m, d); break;
    case 5: case 8: std::snprintf(buf, sizeof buf, "%02d.%02d.%04d ", d, m, y); break;
    case 12: std::snprintf(buf, sizeof buf, "%04d.%02d.%02d ", y, m, d); break;
    default: std::snprintf(buf, sizeof buf, "%02d/%02d/%04d ", d, m, y); break;
  }
  return buf;
}

std::string LabelTimeText(int hour, int minute, int second) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d : %02d : %02d", hour, minute, second);
  return buf;
}

int TitleTop(const PixRect& pane, int text_height) {
  return std::max(pane.y + kTitleTopMargin, pane.bottom() - text_height);
}

PixRect TitleRect(const PixRect& pane, int text_height) {
  const int top = TitleTop(pane, text_height);
  // The width is taken as the rest of the pane, so an odd width still reaches the right edge: 241
  // starts at 120 and is 121 wide.
  return {pane.x + pane.w / 2, top, pane.w - pane.w / 2, pane.bottom() - top};
}

}  // namespace dvr::search
