#pragma once
// The zone editor's logic: the motion zones of one camera drawn with the mouse
// over its live picture. Rectangles (up to 16, in the camera's record in
// units of 4 pixels) are dragged out; polygons (up to 16 of up to 16 points,
// in the camera's zone record in pixels) are clicked point by point and
// closed by a click near their first point; a click in delete mode removes
// the polygons and the first rectangle under it. Zones are written to the
// records as soon as they are finished or removed. The view (a widget) draws
// what this holds and passes its mouse here.
#include <array>
#include <cstdint>
#include <optional>

#include "settings/setup_records.h"

namespace dvr::setup {

class AreaHost {
 public:
  virtual ~AreaHost() = default;
  // The camera's video signal as the board reports it now.
  virtual bool RefreshCameraSignal(int camera) = 0;
  // The mouse is held by the view (and the cursor kept inside it), or let go.
  virtual void GrabMouse(bool /*on*/) {}
  virtual void Repaint() {}
  // A zone of the camera was stored or removed.
  virtual void ZonesChanged(int /*camera*/) {}
};

enum AreaMode : uint8_t { kAreaOff = 0, kAreaInsertRect = 1, kAreaDelete = 2, kAreaInsertPolygon = 3 };

struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const PixelRect&) const = default;
};
struct PixelPoint {
  int x = 0, y = 0;
  bool operator==(const PixelPoint&) const = default;
};

inline constexpr int kAreaCursorClose = 557;  // over the closing square
inline constexpr int kAreaCursorPoint = 566;  // a polygon in progress elsewhere
inline constexpr int kClosingHalf = 4;        // the closing square is 8 x 8

// Where a stored rectangle is drawn: one reaching the picture's bottom right
// corner keeps its 2-pixel frame inside the view, up to (350, height - 2);
// the whole picture is drawn as (0, 0)-(350, height - 2).
PixelRect ZoneDrawRect(const PixelRect& r, int height);

class AreaEditor {
 public:
  AreaEditor(SetupRecords& records, AreaHost& host);

  void SetCamera(int camera);
  int camera() const { return camera_; }
  // The view's size: 352 x 240 or 352 x 288.
  void SetPal(bool pal) { height_ = pal ? 288 : 240; }
  // The USB capture box reports no loss to the view: its picture always shows.
  void SetUsbBox(bool usb) { usb_ = usb; }
  int width() const { return 352; }
  int height() const { return height_; }
  void SetEditing(bool on) { editing_ = on; }
  bool editing() const { return editing_; }
  void SetMode(AreaMode mode) { mode_ = mode; }
  AreaMode mode() const { return mode_; }

  // Rectangle k of the camera in view pixels (the record's value x 4).
  PixelRect Rect(int camera, int k) const;
  int RectClass(int camera, int k) const;
  // Rectangle 0 covers width x height with the zone record's current class,
  // 1-15 cleared, all stored (the caller sets the count).
  void SetFullArea(int camera, int width, int height);
  // Rectangles first..15 cleared and stored.
  void ClearRects(int camera, int first);
  // The polygons of the camera cleared, their count 0.
  void ClearPolygons(int camera);

  // The mouse, in view pixels: points are clamped to the view's pixels, a
  // rubber band to its edges (352 x 240 or 352 x 288).
  void LeftDown(int x, int y);
  // `left_only`: the left button alone is held.
  void MouseMove(int x, int y, bool left_only);
  void LeftUp();
  void RightDown();
  // 557 or 566 while a polygon is in progress, else none (the default cursor).
  std::optional<int> Cursor() const;

  // What the view draws: the picture with the zones over it while the
  // camera has a signal (always on the USB capture box), else the loss picture.
  bool signal() const { return signal_; }
  bool showsPicture() const { return usb_ || signal_; }
  bool RefreshSignal();
  std::optional<PixelRect> rubberBand() const { return dragged_ ? std::optional(band_) : std::nullopt; }
  bool polygonInProgress() const { return inProgress_; }
  // The points of the polygon in progress and the rubber band's end.
  const std::array<PixelPoint, 16>& pendingPoints() const { return pending_; }
  int pendingCount() const { return pendingCount_; }
  PixelPoint lastMouse() const { return lastMouse_; }
  PixelRect closingSquare() const { return closing_; }
  const MotionZoneBlock& block() const { return records_.mdset.zones[camera_]; }

 private:
  CameraInfo& Cam() { return records_.camera[camera_]; }
  MotionZoneBlock& Block() { return records_.mdset.zones[camera_]; }
  void StoreRect(int camera, int k, const PixelRect& r, int cls);
  void PolygonClick(PixelPoint p);
  void EndPolygon();
  void DeleteAt(PixelPoint p);
  PixelPoint Clamp(int x, int y) const;

  SetupRecords& records_;
  AreaHost& host_;
  int camera_ = 0;
  int height_ = 240;
  bool usb_ = false;
  bool editing_ = false;
  AreaMode mode_ = kAreaOff;
  bool signal_ = false;
  bool click_ = false;
  bool grabbed_ = false;
  // Rectangle drag.
  PixelPoint dragStart_;
  PixelRect band_;
  bool dragged_ = false;
  // Polygon in progress.
  bool inProgress_ = false;
  int slot_ = -1;
  std::array<PixelPoint, 16> pending_{};
  int pendingCount_ = 0;
  PixelRect closing_;
  PixelPoint lastMouse_;
};

}  // namespace dvr::setup
