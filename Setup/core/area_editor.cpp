/*
 * Turns mouse events into motion zones of the current camera and writes them into the shared setup
 * records. LeftDown acts by mode: it starts a rectangle drag, adds a polygon point or deletes what
 * lies under the pointer; MouseMove stretches the band or moves the polygon's loose end, and
 * LeftUp stores the rectangle. A rectangle reaches the records only at release, while a polygon's
 * points go into a free slot as they are clicked and count as a zone once closing sets the slot's
 * class. The host hears of stored and removed zones through ZonesChanged.
 */
#include "area_editor.h"

#include <algorithm>
#include <vector>

#include "motion/motion_score.h"

namespace dvr::setup {

namespace {
constexpr int kViewWidth = 352;

bool RectHas(const PixelRect& r, PixelPoint p) {  // edges included
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// Whether the polygon's region (its points, even-odd fill) holds pixel p.
bool PolygonHas(const MotionPolygon& polygon, PixelPoint p) {
  // The count comes from the record, so it is clamped before it indexes the point array.
  const int n = std::clamp<int32_t>(polygon.pointCount, 0, kPolygonPoints);
  std::vector<motion::GridPoint> points;
  for (int i = 0; i < n; ++i) points.push_back({polygon.points[i].x, polygon.points[i].y});
  return motion::PolygonContainsEvenOdd(points, p.x, p.y);
}
}  // namespace

// With height 240, {100, 50, 352, 240} becomes {100, 50, 350, 238}; a rectangle that reaches only
// one of the two edges comes back unchanged.
PixelRect ZoneDrawRect(const PixelRect& r, int height) {
  // A dragged zone may reach the corner too: it keeps its own left and top.
  if (r.right == kViewWidth && r.bottom == height) return {r.left, r.top, kViewWidth - 2, height - 2};
  return r;
}

AreaEditor::AreaEditor(SetupRecords& records, AreaHost& host) : records_(records), host_(host) {}

void AreaEditor::SetCamera(int camera) {
  if (camera < 0 || camera >= kCameraCount) return;
  // Must run before camera_ changes: EndPolygon clears its slot through Block(), which would
  // otherwise be the new camera's.
  if (inProgress_) EndPolygon();
  camera_ = camera;
  dragged_ = false;
}

PixelRect AreaEditor::Rect(int camera, int k) const {
  if (camera < 0 || camera >= kCameraCount || k < 0 || k > 15) return {};
  const CameraInfo& c = records_.camera[camera];
  return {c.rectLeft[k] * 4, c.rectTop[k] * 4, c.rectRight[k] * 4, c.rectBottom[k] * 4};
}

int AreaEditor::RectClass(int camera, int k) const {
  if (camera < 0 || camera >= kCameraCount || k < 0 || k > 15) return 0;
  return records_.camera[camera].rectClass[k];
}

// Each edge loses its remainder below 4: a left of 101 is stored as 25 and read back as 100. The
// largest edge, 352, becomes 88 and fits the byte. Camera and k are not checked here, so callers
// must pass valid ones.
void AreaEditor::StoreRect(int camera, int k, const PixelRect& r, int cls) {
  CameraInfo& c = records_.camera[camera];
  c.rectLeft[k] = uint8_t(r.left >> 2);
  c.rectTop[k] = uint8_t(r.top >> 2);
  c.rectRight[k] = uint8_t(r.right >> 2);
  c.rectBottom[k] = uint8_t(r.bottom >> 2);
  c.rectClass[k] = uint8_t(cls);
}

void AreaEditor::SetFullArea(int camera, int width, int height) {
  if (camera < 0 || camera >= kCameraCount) return;
  StoreRect(camera, 0, {0, 0, width, height}, records_.mdset.zones[camera].nextClass);
  ClearRects(camera, 1);
  host_.ZonesChanged(camera);
}

void AreaEditor::ClearRects(int camera, int first) {
  if (camera < 0 || camera >= kCameraCount) return;
  // Zeroed edges make Rect return an empty rectangle, which DeleteAt skips. rectCount is left as
  // it was.
  for (int k = std::max(first, 0); k < 16; ++k) StoreRect(camera, k, {}, 0);
  host_.ZonesChanged(camera);
}

void AreaEditor::ClearPolygons(int camera) {
  if (camera < 0 || camera >= kCameraCount) return;
  if (camera == camera_ && inProgress_) EndPolygon();
  MotionZoneBlock& b = records_.mdset.zones[camera];
  for (MotionPolygon& p : b.polygons) p = {};
  b.polygonCount = 0;
  host_.ZonesChanged(camera);
}

bool AreaEditor::RefreshSignal() {
  signal_ = host_.RefreshCameraSignal(camera_);
  return signal_;
}

PixelPoint AreaEditor::Clamp(int x, int y) const {
  return {std::clamp(x, 0, kViewWidth - 1), std::clamp(y, 0, height_ - 1)};
}

void AreaEditor::LeftDown(int x, int y) {
  // Without a signal the press is dropped in every mode, before click_ is set.
  if (!RefreshSignal()) return;
  click_ = true;
  const PixelPoint p = Clamp(x, y);
  if (!editing_) return;
  const MotionZoneBlock& b = Block();
  if (mode_ == kAreaInsertPolygon) {
    // Class 0 marks a free slot, so a polygon may only be drawn with class 1 or 2.
    if ((b.nextClass == 1 || b.nextClass == 2) && b.polygonCount < kMotionPolygons) PolygonClick(p);
  } else if (mode_ == kAreaInsertRect) {
    // rectCount is also the index of the next free rectangle, so a drag starts only while it is 15
    // or less.
    if (Cam().rectCount <= 15) {
      if (!grabbed_) host_.GrabMouse(grabbed_ = true);
      dragStart_ = p;
      dragged_ = false;
    }
  } else if (mode_ == kAreaDelete) {
    DeleteAt(p);
  }
}

// The first click claims a slot and falls through to the append at the end; later clicks append
// too, until one lands in the closing square. A triangle is thus three clicks plus the closing
// one, stored with pointCount 4.
void AreaEditor::PolygonClick(PixelPoint p) {
  MotionZoneBlock& b = Block();
  if (!inProgress_) {
    // The first free slot; a count that disagrees with the slots (from the
    // file) may leave none, and then no polygon is started.
    slot_ = -1;
    for (int k = 0; k < kMotionPolygons && slot_ < 0; ++k)
      if (b.polygons[k].cls == 0) slot_ = k;
    if (slot_ < 0) return;
    host_.GrabMouse(grabbed_ = true);
    b.polygons[slot_] = {};
    inProgress_ = true;
    pendingCount_ = 0;
    // The right and bottom edges are excluded: a first click at (100, 50) closes on x 96 to 103
    // and y 46 to 53.
    closing_ = {p.x - kClosingHalf, p.y - kClosingHalf, p.x + kClosingHalf, p.y + kClosingHalf};
  } else if (pendingCount_ >= kPolygonPoints) {
    // Tested before the closing square, so with all points used even a click inside it abandons
    // the polygon: the closing point needs a place of its own.
    EndPolygon();  // the 17th click abandons it
    host_.Repaint();
    return;
  } else if (p.x >= closing_.left && p.x < closing_.right && p.y >= closing_.top && p.y < closing_.bottom) {
    // The exact first point replaces the clicked one, so the outline ends where it began.
    p = pending_[0];
    pending_[pendingCount_] = p;
    b.polygons[slot_].points[pendingCount_] = {p.x, p.y};
    ++pendingCount_;
    b.polygons[slot_].cls = b.nextClass;
    b.polygons[slot_].pointCount = pendingCount_;
    // The clamp also repairs a bad count from the records: -3 becomes 1.
    b.polygonCount = std::clamp(b.polygonCount + 1, 1, kMotionPolygons);
    // The state is reset by hand because EndPolygon would wipe the slot just finished.
    inProgress_ = false;
    pendingCount_ = 0;
    slot_ = -1;
    host_.GrabMouse(grabbed_ = false);
    host_.ZonesChanged(camera_);
    host_.Repaint();
    return;
  }
  pending_[pendingCount_] = p;
  b.polygons[slot_].points[pendingCount_] = {p.x, p.y};
  ++pendingCount_;
  lastMouse_ = p;
  host_.Repaint();
}

void AreaEditor::EndPolygon() {
  if (slot_ >= 0) Block().polygons[slot_] = {};  // the slot stayed free
  inProgress_ = false;
  pendingCount_ = 0;
  slot_ = -1;
  if (grabbed_) host_.GrabMouse(grabbed_ = false);
}

// Removes every polygon that holds the point, but only the first such rectangle.
void AreaEditor::DeleteAt(PixelPoint p) {
  MotionZoneBlock& b = Block();
  bool changed = false;
  for (MotionPolygon& polygon : b.polygons) {
    if (polygon.cls == 0 || !PolygonHas(polygon, p)) continue;
    polygon = {};
    b.polygonCount = std::max(b.polygonCount - 1, 0);
    changed = true;
  }
  CameraInfo& c = Cam();
  for (int k = 0; k < 16; ++k) {
    const PixelRect r = Rect(camera_, k);
    if (r.empty() || !RectHas(r, p)) continue;
    click_ = false;
    c.rectCount = uint8_t(std::max(int{c.rectCount} - 1, 0));
    // Moving the later rectangles down keeps them packed, so rectCount still names the next free
    // one. Deleting number 3 moves 4 to 15 into 3 to 14 and empties 15. The trip through pixels
    // loses nothing, as Rect returns multiples of 4.
    for (int j = k; j < 15; ++j) StoreRect(camera_, j, Rect(camera_, j + 1), c.rectClass[j + 1]);
    StoreRect(camera_, 15, {}, 0);
    changed = true;
    break;
  }
  if (changed) {
    host_.ZonesChanged(camera_);
    host_.Repaint();
  }
}

void AreaEditor::MouseMove(int x, int y, bool left_only) {
  if (!editing_) return;
  const PixelPoint p = Clamp(x, y);
  if (mode_ == kAreaInsertPolygon && inProgress_) {
    lastMouse_ = p;
    host_.Repaint();
  } else if (mode_ == kAreaInsertRect && Cam().rectCount <= 15 && click_ && left_only && grabbed_) {
    // The band is clipped to the whole view: dragged past its right or
    // bottom edge it takes in the last column and row of cells.
    const PixelPoint e{std::clamp(x, 0, kViewWidth), std::clamp(y, 0, height_)};
    // Sorting the corners lets a drag go in any direction: from (200, 100) to (40, 60) gives {40,
    // 60, 200, 100}.
    band_ = {std::min(dragStart_.x, e.x), std::min(dragStart_.y, e.y), std::max(dragStart_.x, e.x),
             std::max(dragStart_.y, e.y)};
    dragged_ = true;
    host_.Repaint();
  }
}

void AreaEditor::LeftUp() {
  // A polygon spans many clicks, so its grab outlives the button's release.
  if (grabbed_ && !inProgress_) host_.GrabMouse(grabbed_ = false);
  CameraInfo& c = Cam();
  // dragged_ is set only by a move, so a plain click stores no rectangle.
  if (editing_ && mode_ == kAreaInsertRect && c.rectCount < 16 && click_ && dragged_) {
    StoreRect(camera_, c.rectCount, band_, Block().nextClass);
    ++c.rectCount;
    dragged_ = false;
    host_.ZonesChanged(camera_);
    host_.Repaint();
  }
}

void AreaEditor::RightDown() {
  if (!inProgress_) return;
  EndPolygon();
  host_.Repaint();
}

std::optional<int> AreaEditor::Cursor() const {
  if (!inProgress_) return std::nullopt;
  const PixelPoint m = lastMouse_;
  // The same half-open bounds as the closing test in PolygonClick.
  const bool close = m.x >= closing_.left && m.x < closing_.right && m.y >= closing_.top && m.y < closing_.bottom;
  return close ? kAreaCursorClose : kAreaCursorPoint;
}

}  // namespace dvr::setup
