/*
 * Paints the camera panes into an image and replaces the pixels left in the colour key with the
 * overlay's video. Compose runs both steps for each paint, while SetLayout and resizeEvent keep
 * the pane rectangles that drawing and hit testing share. Size and position changes also place the
 * overlay again. A mouse press is only noted at first, and the timer later reports it as a single
 * or double click.
 */
#include "live_view.h"

#include <QMouseEvent>
#include <QPainter>

#include "drives/drive_map.h"
#include "util/colorref.h"
#include "ui/stored_text.h"

namespace dvr::recorder {
namespace {

const QColor kKey = QColor::fromRgb(kColourKey);

// The image stays null when the file cannot be loaded; DrawPanes tests for that and fills a plain
// colour instead.
QImage LoadPicture(const std::filesystem::path& folder, const char* name) {
  QImage image;
  image.load(QString::fromStdString(FindNoCase(folder, name).string()));
  return image;
}

// Event icons by mark value: 2 sensor, 3 motion, 4 audio (drawn when no file).
QImage DrawnIcon(int value) {
  QImage icon(24, 24, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colours[] = {Qt::gray, Qt::gray, QColor(230, 60, 40), QColor(250, 170, 20), QColor(40, 140, 230),
                            QColor(200, 40, 200)};
  p.setBrush(colours[std::clamp(value, 0, 5)]);
  p.setPen(QPen(Qt::white, 2));
  p.drawEllipse(2, 2, 20, 20);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(13);
  f.setBold(true);
  p.setFont(f);
  const char* letters[] = {"", "E", "S", "M", "A", "R"};
  p.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, letters[std::clamp(value, 0, 5)]);
  return icon;
}

}  // namespace

CLiveViewDlg::CLiveViewDlg(QWidget* parent, const LiveCameras& cameras, const std::filesystem::path& folder)
    : QWidget(parent), cams_(cameras) {
  // Compose fills the whole view, so Qt need not erase the background before each paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  loss_ = LoadPicture(folder, "LossCam.BMP");
  nonSelect_ = LoadPicture(folder, "NonSelectCam.BMP");
  // The index is the mark value, so DrawPanes clamps to the same 0 to 5.
  for (int v = 0; v <= 5; ++v) icons_.push_back(DrawnIcon(v));
  clickTimer_.setSingleShot(true);
  clickTimer_.setInterval(500);
  connect(&clickTimer_, &QTimer::timeout, this, [this] { DecideClick(); });
}

void CLiveViewDlg::SetLayout(int layout, int first, int end) {
  layout_ = layout;
  first_ = first;
  end_ = end;
  // Layout 1 leaves the zoom flag and the last multi-pane layout alone: after layout 4 and then 1,
  // lastMultiLayout() still gives 4.
  if (layout > 1) {
    zoomed_ = false;
    lastMulti_ = layout;
  }
  panes_ = LayoutPanes(layout_, width(), height());
  update();
}

void CLiveViewDlg::MarkEvent(int camera, int value) {
  // Recorded frames mark their camera one after another: painted again only
  // when the icon shown changes.
  const bool same = camera == markCamera_ && value == markValue_;
  markCamera_ = camera;
  markValue_ = value;
  if (!same && style_.eventIcon) update();
}

void CLiveViewDlg::resizeEvent(QResizeEvent*) {
  panes_ = LayoutPanes(layout_, width(), height());
  PlaceOverlay();
}

// Pane rectangles are relative to the view, so a move changes only the overlay's place.
void CLiveViewDlg::moveEvent(QMoveEvent*) { PlaceOverlay(); }

void CLiveViewDlg::SetOverlay(COverlayWnd* overlay) {
  // The pointer is kept but never deleted here, so the caller must set another overlay or null
  // before destroying this one. The stored surface and generation belong to the previous overlay
  // and are reset with it.
  overlay_ = overlay;
  surface_.clear();
  surfaceGeneration_ = 0;
  // Placed once at the start; a failure shows as no video, not as a message.
  UpdateOverlayArea();
  update();
}

bool CLiveViewDlg::UpdateOverlayArea() {
  if (!overlay_) return true;
  // The surface is composited inside the main window: its client area is
  // the screen the overlay lies on.
  const QWidget* top = window();
  const QPoint origin = mapTo(top, QPoint(0, 0));
  OverlayTarget t;
  // These are coordinates of the top-level window; Composite subtracts the same origin to get back
  // to the view.
  t.window = {origin.x(), origin.y(), origin.x() + width(), origin.y() + height()};
  t.clientWidth = width();
  t.clientHeight = height();
  t.screenWidth = top->width();
  t.screenHeight = top->height();
  return overlay_->UpdateOverlayArea(t);
}

void CLiveViewDlg::PlaceOverlay() {
  if (!UpdateOverlayArea() && onOverlayAreaFail) onOverlayAreaFail();
}

int CLiveViewDlg::CameraAt(QPoint p) const {
  const int i = PaneAt(panes_, p.x(), p.y());
  if (i < 0) return -1;
  const int cam = first_ + i;
  // Panes can run past the last camera: with first_ at 9 in layout 3, pane 7 would be index 16 and
  // gives -1. Whether the camera is enabled is left to the mouse handlers.
  return cam < 16 && cams_.signal[cam] ? cam : -1;
}

void CLiveViewDlg::DrawPanes(QImage& image) {
  QPainter p(&image);
  p.fillRect(image.rect(), Qt::black);
  if (layout_ == 0) return;
  QFont font("MS UI Gothic");
  font.setPixelSize(15);
  // Lettering lies on the colour key: smoothed edges would mix the key into
  // them and stay as a fringe of it over the video.
  font.setStyleStrategy(QFont::NoAntialias);
  p.setFont(font);
  for (size_t i = 0; i < panes_.size(); ++i) {
    const int cam = first_ + static_cast<int>(i);
    if (cam >= 16) break;
    const PaneRect& r = panes_[i];
    const QRect q(r.left, r.top, r.width(), r.height());
    const PaneParts parts = PlacePaneParts(layout_, static_cast<int>(i), r, tvOutBoard_);
    const QRect pic(parts.picture.left, parts.picture.top, parts.picture.width(), parts.picture.height());
    const bool usable = cams_.usable(cam);
    // The whole pane starts as key, and whatever is not painted over below can become video. A
    // missing signal is tested before the enabled flag, so its picture wins when both apply.
    p.fillRect(q, kKey);
    if (!cams_.signal[cam] && !loss_.isNull()) p.drawImage(pic, loss_);
    else if (!cams_.signal[cam]) p.fillRect(pic, QColor(40, 40, 60));
    else if (!cams_.enabled[cam] && !nonSelect_.isNull()) p.drawImage(pic, nonSelect_);
    else if (!cams_.enabled[cam]) p.fillRect(pic, QColor(60, 60, 60));
    const QRect bq(parts.border.left, parts.border.top, parts.border.width(), parts.border.height());
    auto border = [&](QColor c) {
      p.setPen(QPen(c, 3));
      p.setBrush(Qt::NoBrush);
      p.drawRect(bq);
    };
    // The TV-out board draws its own pane frames: no white border then.
    if (!tvOutBoard_) border(Qt::white);
    // Repainting the same rectangle in the key removes the white border, letting video fill that
    // strip unless a coloured border follows.
    if (usable) {
      border(kKey);
      // The USB capture box has one camera: no switching or sound colour.
      const int sum = usbBox_ ? 0 : (cam == switchCamera_ ? 1 : 0) + (cam == soundCamera_ ? 2 : 0);
      if (sum != 0 && cams_.usable(switchCamera_)) border(sum == 1 ? Qt::red : sum == 2 ? Qt::green : Qt::blue);
    }
    if (style_.titles) {
      p.setPen(QColor::fromRgb(ColorrefToArgb(style_.titleColour)));
      p.drawText(QRect(r.left + 5, r.top + 5, r.width() - 10, 20), Qt::AlignLeft | Qt::TextSingleLine,
                 ui::StoredText(style_.cameraTitles[cam]));
    }
    if (style_.numbers) {
      p.setPen(QColor::fromRgb(ColorrefToArgb(style_.numberColour)));
      p.drawText(QRect(r.left, r.bottom - 25, r.width(), 25), Qt::AlignCenter | Qt::TextSingleLine,
                 QString::asprintf("Camera %2d", cam + 1));
    }
    // Drawn last so that the icon lies over the border and lettering.
    if (style_.eventIcon && cam == markCamera_ && markValue_ != 0 && cams_.signal[cam] && !style_.hideIcon[cam])
      p.drawImage(parts.iconX, parts.iconY, icons_[std::clamp(markValue_, 0, 5)]);
  }
}

void CLiveViewDlg::Composite(QImage& image) {
  OverlayPosition where;
  if (!overlay_ || !overlay_->TakeShow(&surface_, &surfaceGeneration_, &where)) return;
  const int sw = overlay_->width(), sh = overlay_->height();
  const SurfaceRect& s = where.source;
  const SurfaceRect& e = where.destination;
  // Empty rectangles must stop here, because the destination's width and height are divisors
  // below.
  if (s.width() <= 0 || s.height() <= 0 || e.width() <= 0 || e.height() <= 0) return;
  // The destination is in the main window's coordinates; only the part that
  // falls on this view is drawn.
  const QPoint origin = mapTo(window(), QPoint(0, 0));
  const int x0 = std::max(e.left, origin.x()), x1 = std::min(e.right, origin.x() + image.width());
  const int y0 = std::max(e.top, origin.y()), y1 = std::min(e.bottom, origin.y() + image.height());
  if (x0 >= x1 || y0 >= y1) return;
  // The surface column of each drawn column; only the columns and rows used
  // are turned into pixels, each row once.
  columns_.resize(static_cast<size_t>(x1 - x0));
  // Nearest-column scaling: a source 320 wide shown 640 wide gives source column 50 for drawn
  // column 101. The product is 64-bit so it cannot overflow, and the clamp keeps the index inside
  // the surface.
  for (int x = x0; x < x1; ++x)
    columns_[x - x0] = std::clamp(s.left + static_cast<int>(int64_t{x - e.left} * s.width() / e.width()), 0, sw - 1);
  // Two neighbouring UYVY pixels share their colour samples, so the converted range starts and
  // ends on even columns: columns 5 to 10 need 4 up to, but not including, 12.
  const int c0 = columns_.front() & ~1;
  const int c1 = std::min((columns_.back() + 2) & ~1, sw);
  row_.resize(static_cast<size_t>(c1 - c0));
  const uint32_t key = 0xFF000000u | kColourKey;  // as the key was painted (opaque)
  int converted = -1;
  for (int y = y0; y < y1; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y - origin.y()));
    const int sy = std::clamp(s.top + static_cast<int>(int64_t{y - e.top} * s.height() / e.height()), 0, sh - 1);
    for (int x = x0; x < x1; ++x) {
      uint32_t& px = line[x - origin.x()];
      // Only exact key pixels take video, which keeps borders, lettering and icons on top of it.
      if (px != key) continue;
      // A source row is converted at the first key pixel that needs it and reused while further
      // drawn rows map to it, as happens when the picture is enlarged.
      if (converted != sy) {
        // UYVY takes two bytes a pixel, hence the factor 2; row_ begins at column c0, so lookups
        // subtract it.
        UyvyToArgb(&surface_[(static_cast<size_t>(sy) * sw + c0) * 2], c1 - c0, 1, row_.data());
        converted = sy;
      }
      px = row_[columns_[x - x0] - c0];
    }
  }
}

QImage CLiveViewDlg::Compose() {
  // A zero size would make a null image that cannot be painted on. The 32-bit format lets
  // Composite compare whole pixels with the key.
  QImage image(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
  // The panes must come first, since Composite looks for the key they leave.
  DrawPanes(image);
  Composite(image);
  return image;
}

void CLiveViewDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Compose());
}

void CLiveViewDlg::mousePressEvent(QMouseEvent* e) {
  const int cam = CameraAt(e->position().toPoint());
  if (cam < 0 || !cams_.enabled[cam]) {
    if (fullScreen_ && onEmptyClick) onEmptyClick();
    return;
  }
  if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
  pendingRight_ = e->button() == Qt::RightButton;
  // Qt delivers the second press of a double click to mouseDoubleClickEvent, so each press
  // arriving here begins a new click and restarts the wait.
  pendingDouble_ = false;
  pendingCamera_ = cam;
  clickTimer_.start();
  if (pendingRight_ && onRightPress) onRightPress();
}

void CLiveViewDlg::mouseDoubleClickEvent(QMouseEvent* e) {
  const int cam = CameraAt(e->position().toPoint());
  if (cam < 0 || !cams_.enabled[cam]) {
    if (fullScreen_ && onEmptyClick) onEmptyClick();
    return;
  }
  // The double counts only while the first press is still waiting; a left double after a right
  // press leaves the click single. The camera stays the one first pressed.
  if (clickTimer_.isActive() && (e->button() == Qt::RightButton) == pendingRight_) pendingDouble_ = true;
}

void CLiveViewDlg::DecideClick() {
  const ClickKind kind = pendingRight_ ? (pendingDouble_ ? ClickKind::DoubleRight : ClickKind::SingleRight)
                                       : (pendingDouble_ ? ClickKind::DoubleLeft : ClickKind::SingleLeft);
  // The pending state is copied and cleared before the callback, so a handler that comes back into
  // the view finds no old click.
  const int cam = pendingCamera_;
  pendingDouble_ = pendingRight_ = false;
  pendingCamera_ = -1;
  if (onClick) onClick(kind, cam);
  // SetSwitchCamera only stores its values, so borders changed by the handler appear through this
  // repaint.
  update();
}

}  // namespace dvr::recorder
