/*
 * Composes the pictures of up to sixteen cameras into one UYVY surface and works out where on the
 * screen it belongs. Free functions turn a layout code and pane number into a size class, a byte
 * offset and a first line; DrawFrame uses them to scale a frame and copy it in. RequestShow then
 * tells the listener, and TakeShow hands over surface and placement, with a generation number that
 * spares copying an unchanged surface. Drawing needs a successful Open and then SetLayout; showing
 * also needs a target from UpdateOverlayArea.
 */
#include "overlay.h"

#include <algorithm>
#include <cstring>

namespace dvr::recorder {
namespace {

struct TablePane {
  uint8_t cls;
  int16_t x, yNtsc, yPal;
};
// Layouts 5-9: class, x in pixels, line for NTSC and PAL; pane numbers not
// listed have class 0.
const std::array<TablePane, 16>& PaneTable(int layout) {
  // Indexed by layout minus 5 without a check, so the layout must be known to be 5 to 9; PlacePane
  // relies on PaneClass returning 0 for the others.
  static const std::array<std::array<TablePane, 16>, 5> kTable = {{
      {{{5, 0, 0, 0}, {3, 468, 0, 0}, {3, 468, 160, 192}, {3, 0, 320, 384}, {3, 234, 320, 384}, {3, 468, 320, 384}}},
      {{{2, 0, 0, 0}, {2, 352, 0, 0}, {2, 0, 240, 288}, {4, 352, 240, 288}, {4, 528, 240, 288}, {4, 352, 360, 432},
        {4, 528, 360, 432}}},
      {{{6, 0, 0, 0}, {4, 528, 0, 0}, {4, 528, 120, 144}, {4, 528, 240, 288}, {4, 0, 360, 432}, {4, 176, 360, 432},
        {4, 352, 360, 432}, {4, 528, 360, 432}}},
      {{{2, 0, 0, 0}, {2, 352, 0, 0}, {4, 0, 240, 288}, {4, 176, 240, 288}, {4, 352, 240, 288}, {4, 528, 240, 288},
        {4, 0, 360, 432}, {4, 176, 360, 432}, {4, 352, 360, 432}, {4, 528, 360, 432}}},
      {{{2, 176, 120, 144}, {4, 0, 0, 0}, {4, 176, 0, 0}, {4, 352, 0, 0}, {4, 528, 0, 0}, {4, 0, 120, 144},
        {4, 528, 120, 144}, {4, 0, 240, 288}, {4, 528, 240, 288}, {4, 0, 360, 432}, {4, 176, 360, 432},
        {4, 352, 360, 432}, {4, 528, 360, 432}}},
  }};
  return kTable[layout - 5];
}

constexpr int kFrameWidth = 704;

// Double size prepares classes 1, 2, 5 as 1, 3 and 4 as 2; 6 stays 6.
int PreparedClass(int cls, bool double_size) {
  if (!double_size) return cls;
  if (cls == 1 || cls == 2 || cls == 5) return 1;
  if (cls == 3 || cls == 4) return 2;
  return cls;
}

// No value means that the frame already has the pane's size: class 2 in NTSC is 352x240, just what
// format 3 brings. The format indexes the arrays unchecked, so it must be 1 to 3 as DrawFrame
// numbers it.
std::optional<YuvRoutine> RoutineFor(int cls, int format, bool double_size) {
  using R = YuvRoutine;
  // Taken before PreparedClass, which leaves class 6 as it is and would lead to the three-quarter
  // routines; the doubled pane is 1056 pixels wide, one and a half times the frame.
  if (double_size && cls == 6) {
    static constexpr R k[3] = {R::OneAndHalfFull, R::OneAndHalfHalfHeight, R::OneAndHalfSmall};
    return k[format - 1];
  }
  switch (PreparedClass(cls, double_size)) {
    case 1: if (format == 2) return R::DoubleLines; if (format == 3) return R::ScaleSmallToFull; return std::nullopt;
    case 2: if (format == 1) return R::HalveFull; if (format == 2) return R::HalveHalfHeight; return std::nullopt;
    case 3: { static constexpr R k[3] = {R::ThirdFull, R::ThirdHalfHeight, R::ThirdSmall}; return k[format - 1]; }
    case 4: { static constexpr R k[3] = {R::QuarterFull, R::QuarterHalfHeight, R::QuarterSmall}; return k[format - 1]; }
    case 5: { static constexpr R k[3] = {R::TwoThirdsFull, R::TwoThirdsHalfHeight, R::TwoThirdsSmall}; return k[format - 1]; }
    case 6: { static constexpr R k[3] = {R::ThreeQuartersFull, R::ThreeQuartersHalfHeight, R::ThreeQuartersSmall}; return k[format - 1]; }
    default: return std::nullopt;
  }
}

}  // namespace

// Divides before multiplying so that a row holds whole pixels of two bytes: class 3 gives 704 / 3
// = 234 pixels, 468 bytes. DrawFrame also steps through the source by this length, so it must
// match the scaler's output.
int PaneRowBytes(int cls, bool /*ntsc*/, bool double_size) {
  if (double_size) {
    if (cls == 1 || cls == 2 || cls == 5) return 1408;
    if (cls == 3 || cls == 4) return kFrameWidth & ~1;
    if (cls == 6) return kFrameWidth / 2 * 6;
    return 0;
  }
  if (cls >= 1 && cls <= 4) return kFrameWidth / cls * 2;
  if (cls == 5) return 936;
  if (cls == 6) return kFrameWidth / 4 * 6;
  return 0;
}

// Must agree with the lines in PaneTable: class 5 in NTSC gives 480 / 3 * 2 = 320, where the
// bottom row of layout 5 begins.
int PaneLines(int cls, bool ntsc, bool double_size) {
  const int h = ntsc ? 480 : 576;
  if (double_size) {
    if (cls == 1 || cls == 2 || cls == 5) return h;
    if (cls == 3 || cls == 4) return h / 2;
    if (cls == 6) return h / 2 * 3;
    return 0;
  }
  if (cls >= 1 && cls <= 4) return h / cls;
  if (cls == 5) return h / 3 * 2;
  if (cls == 6) return h / 4 * 3;
  return 0;
}

int PaneClass(int layout, int pane) {
  if (pane < 0 || pane > 15) return 0;
  // Layouts 1 to 4 are square grids whose class equals the layout code: layout 3 has panes 0 to 8,
  // and pane 9 gets 0.
  if (layout >= 1 && layout <= 4) return pane < layout * layout ? layout : 0;
  if (layout >= 5 && layout <= 9) return PaneTable(layout)[pane].cls;
  return 0;
}

PanePlace PlacePane(int layout, int pane, bool ntsc, bool double_size) {
  PanePlace p;
  p.cls = PaneClass(layout, pane);
  if (p.cls == 0) return p;
  if (layout <= 4) {
    p.xBytes = PaneRowBytes(layout, ntsc, double_size) * (pane % layout);
    p.line = PaneLines(layout, ntsc, double_size) * (pane / layout);
    return p;
  }
  const TablePane& t = PaneTable(layout)[pane];
  const int y = ntsc ? t.yNtsc : t.yPal;
  if (!double_size || p.cls == 1) {
    p.xBytes = t.x * 2;
    p.line = y;
  } else if (p.cls == 3) {
    // Class 3 panes grow only from 234 to 352 pixels, about one and a half times, so x pixels
    // become x * 1.5 * 2 bytes: 468 gives 1404. Lines follow the same ratio, 160 becoming 240.
    p.xBytes = t.x * 3 - (ntsc && layout == 5 && pane == 4 ? 2 : 0);
    p.line = y / 2 * 3;
  } else {
    p.xBytes = t.x * 4;
    p.line = y * 2;
  }
  return p;
}

SurfaceRect OverlayDestination(const SurfaceRect& window, int client_width, int client_height, int layout,
                               bool double_size) {
  // The window rectangle less half its frame on each side: the client area.
  const int dx = (window.width() - client_width) / 2, dy = (window.height() - client_height) / 2;
  SurfaceRect d{window.left + dx, window.top + dy, window.right - dx, window.bottom - dy};
  if (!double_size) return d;
  if (layout == 1) {
    // Doubles the width while the left edge stays: left 100 and right 804 give right 1508, so 704
    // becomes 1408.
    d.right = 2 * d.right - d.left;
    d.bottom = 2 * d.bottom - d.top;
  } else if (layout == 3 || layout == 5) {
    const int w = d.width(), h = d.height();
    d.right += w / 3;
    d.bottom += h / 3;
  }
  return d;
}

COverlayWnd::COverlayWnd(bool ntsc, bool double_size)
    : ntsc_(ntsc), double_(double_size), width_(double_size ? 1408 : 704),
      height_((ntsc ? 480 : 576) * (double_size ? 2 : 1)), scaler_(ntsc) {}

COverlayWnd::~COverlayWnd() { StopUpdateThread(); }

bool COverlayWnd::Open() {
  std::lock_guard<std::mutex> g(mu_);
  try {
    // Two bytes a pixel, so PAL in double size takes 1408 * 2 * 1152 = 3244032 bytes. The value
    // 0x80 throughout is neutral colour at middle brightness, a plain grey.
    surface_.assign(static_cast<size_t>(width_) * 2 * height_, 0x80);
    buffer_.assign(0x318000, 0);
  } catch (const std::bad_alloc&) {
    surface_.clear();
    buffer_.clear();
    open_ = false;
    return false;
  }
  open_ = true;
  ++generation_;
  return true;
}

// Keeps target_, so with double size the first SetLayout after a new Open can place the surface
// again. At normal size TakeShow returns false until UpdateOverlayArea is called.
void COverlayWnd::Close() {
  StopUpdateThread();
  std::lock_guard<std::mutex> g(mu_);
  open_ = false;
  layout_ = 0;
  position_.reset();
  placedLayout_ = kNoLayoutPlaced;
  surface_.clear();
  surface_.shrink_to_fit();
}

bool COverlayWnd::open() const {
  std::lock_guard<std::mutex> g(mu_);
  return open_;
}

void COverlayWnd::SetLayout(const std::array<bool, 16>& visible, int layout, int first, int end) {
  std::lock_guard<std::mutex> g(mu_);
  // A new page starts blank: no pane shows a picture of the layout before
  // until its own camera's first frame comes.
  if ((layout != layout_ || first != first_ || end != end_) && !surface_.empty()) {
    std::fill(surface_.begin(), surface_.end(), 0x80);
    ++generation_;
  }
  visible_ = visible;
  layout_ = layout;
  first_ = first;
  end_ = end;
  // A failure here leaves the surface where it was; the next area update tells.
  if (double_ && open_) RepositionLocked();
}

bool COverlayWnd::UpdateOverlayArea(const OverlayTarget& target) {
  std::lock_guard<std::mutex> g(mu_);
  target_ = target;
  // 15 is no layout code, so this gets RepositionLocked past its shortcut for an unchanged layout.
  placedLayout_ = kNoLayoutPlaced;
  return !open_ || RepositionLocked();
}

bool COverlayWnd::RepositionLocked() {
  if (!target_) return true;  // the live view has not told where it lies yet
  if (double_) {
    if (layout_ == placedLayout_) return true;
    // Noted before the attempt: a layout that could not be placed is not tried again until the
    // layout changes or a new target comes.
    placedLayout_ = layout_;
  }
  const OverlayTarget& t = *target_;
  const SurfaceRect d = OverlayDestination(t.window, t.clientWidth, t.clientHeight, layout_, double_);
  const std::optional<OverlayPosition> placed =
      PositionOverlay(d, width_, height_, t.screenWidth, t.screenHeight, OverlayCaps{});
  if (!placed) return false;
  position_ = placed;
  return true;
}

std::optional<OverlayPosition> COverlayWnd::position() const {
  std::lock_guard<std::mutex> g(mu_);
  return position_;
}

void COverlayWnd::SurfaceLost(bool restore_ok) {
  std::lock_guard<std::mutex> g(mu_);
  // After Close the surface is empty and the sizes differ, so a restore cannot reopen a closed
  // overlay.
  if (restore_ok && surface_.size() == static_cast<size_t>(width_) * 2 * height_) {
    std::fill(surface_.begin(), surface_.end(), 0x80);
    open_ = true;
  } else {
    open_ = false;  // no surface to draw into: drawing stops
  }
  ++generation_;
}

void COverlayWnd::RequestShow() {
  // exchange returns the old value, so of several threads asking at once only the one that found
  // false calls the listener.
  if (!showPending_.exchange(true) && listener_) listener_();
}

bool COverlayWnd::StartUpdateThread(Clock* clock) {
  return updater_.Start(kOverlayUpdateStep, [this] { RequestShow(); }, clock);
}

void COverlayWnd::StopUpdateThread() { updater_.Stop(); }

// The pending flag is cleared even when this returns false, so that later frames can still ask for
// a show.
bool COverlayWnd::TakeShow(std::vector<uint8_t>* surface, uint64_t* generation, OverlayPosition* where) {
  // Cleared first: a frame drawn from here on asks for the next show.
  showPending_ = false;
  std::lock_guard<std::mutex> g(mu_);
  if (!open_ || !position_) return false;
  // The size test makes a caller with an empty vector get a copy whatever generation it passes.
  if (*generation != generation_ || surface->size() != surface_.size()) {
    *surface = surface_;
    *generation = generation_;
  }
  *where = *position_;
  return true;
}

// Call with mu_ held and use the result before releasing it: all capture threads share buffer_ and
// scaler_, and the next camera's frame overwrites the picture.
const uint8_t* COverlayWnd::PanePicture(int cls, int format, const uint8_t* picture) {
  const std::optional<YuvRoutine> r = RoutineFor(cls, format, double_);
  if (!r) return picture;  // already the pane's size
  const YuvSize out = scaler_.OutputSize(*r);
  if (static_cast<size_t>(out.width) * out.height * 2 > buffer_.size()) return nullptr;
  scaler_.Run(*r, picture, buffer_.data());
  return buffer_.data();
}

void COverlayWnd::DrawFrame(int camera, const uint8_t* picture, int width, int height) {
  if (!picture || camera < 0 || camera > 15) return;
  const int h = ntsc_ ? 480 : 576;
  int format = 0;
  // In NTSC 704x480 is format 1, 704x240 is 2 and 352x240 is 3; a frame of another size is
  // dropped.
  if (width == 704 && height == h) format = 1;
  else if (width == 704 && height == h / 2) format = 2;
  else if (width == 352 && height == h / 2) format = 3;
  if (format == 0) return;

  {
    std::lock_guard<std::mutex> g(mu_);
    if (!open_ || surface_.empty() || !visible_[camera] || layout_ < 1 || layout_ > 9) return;
    if (camera < first_ || camera >= end_) return;
    // Panes count from the page's first camera: with first_ 4 and layout 2, camera 5 goes to pane
    // 1, the upper right.
    const PanePlace place = PlacePane(layout_, camera - first_, ntsc_, double_);
    if (place.cls == 0) return;
    const uint8_t* src = PanePicture(place.cls, format, picture);
    if (!src) return;
    const int row = PaneRowBytes(place.cls, ntsc_, double_);
    const int lines = PaneLines(place.cls, ntsc_, double_);
    const int pitch = width_ * 2;
    // Clip the pane to the surface before copying.
    const int x = std::clamp(place.xBytes & ~3, 0, pitch);
    const int copy = std::min(row, pitch - x);
    const int last = std::min(place.line + lines, height_);
    for (int y = std::max(place.line, 0); y < last && copy > 0; ++y)
      std::memcpy(&surface_[static_cast<size_t>(y) * pitch + x], src + static_cast<size_t>(y - place.line) * row,
                  copy);
    ++drawn_;
    ++generation_;
  }
  // Shown as soon as it is written; the capture thread only asks.
  RequestShow();
}

bool COverlayWnd::Snapshot(std::vector<uint8_t>* out) const {
  std::lock_guard<std::mutex> g(mu_);
  if (!open_) return false;
  *out = surface_;
  return true;
}

uint64_t COverlayWnd::framesDrawn() const {
  std::lock_guard<std::mutex> g(mu_);
  return drawn_;
}

std::optional<OverlayInfo> COverlayWnd::GetOverlayRect() const {
  std::lock_guard<std::mutex> g(mu_);
  if (!open_) return std::nullopt;
  return OverlayInfo{width_, height_, 0x59565955u};  // "UYVY"
}

// On true the surface lock stays held, and drawing and TakeShow wait until the same thread calls
// Unlock. On false it is already released, and Unlock must not be called.
bool COverlayWnd::LockForBoard(uint32_t* address, uint32_t* pitch) {
  mu_.lock();
  if (!open_) {
    mu_.unlock();
    return false;
  }
  *address = kBoardSurfaceHandle;
  *pitch = static_cast<uint32_t>(width_) * 2;
  return true;
}

void COverlayWnd::Unlock() { mu_.unlock(); }

}  // namespace dvr::recorder
