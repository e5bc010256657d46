/*
 * Draws video, grey and the loss picture into an RGB32 back buffer, from which paintEvent copies
 * what the screen needs. Drawing and showing are separate steps: the buffer is filled first, then
 * ShowBuffer or ShowBufferLater asks for the repaint and moves itself to the widget's thread if
 * called elsewhere. Mouse events feed a click classifier and a drag tracker, whose results go to
 * the owner. bufferLock_ is not recursive, so code holding it must not call a method that takes
 * it.
 */
#include "console/video_pane.h"

#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <cstdio>
#include <cstring>

#include "console/pane_text.h"
#include "console/qt_image.h"
#include "ui/hover_strip.h"
#include "ui/skin_bitmap.h"
#include "viewer/bmp_picture.h"
#include "viewer/resource_ids.h"

namespace dvr::client {

namespace {
// The pointer stays 5 pixels right of and below the drag picture's corner.
constexpr QPoint kDragHotSpot(5, 5);
// A display shows at most this often; painting faster shows nothing more.
constexpr int kRefreshMs = 16;

// The tiles' white background is their transparent colour.
std::vector<QPixmap> CutTiles(const QImage& strip) {
  // Sixteen tiles of 64 x 50 lie side by side, so the strip needs 1024 pixels of width. A smaller
  // or null strip gives no tiles, and drags then run without a numbered picture.
  if (strip.width() < 16 * 64 || strip.height() < 50) return {};
  // The conversion gives each pixel an alpha byte, which the test below masks out: pure white
  // becomes fully transparent, while 0xFEFFFF stays as it is.
  QImage keyed = strip.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < keyed.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x)
      if ((line[x] & 0xFFFFFF) == 0xFFFFFF) line[x] = 0;
  }
  std::vector<QPixmap> tiles;
  for (int i = 0; i < 16; ++i) tiles.push_back(QPixmap::fromImage(keyed.copy(i * 64, 0, 64, 50)));
  return tiles;
}
}  // namespace

CVideoPaneDlg::CVideoPaneDlg(VideoAreaOwner* owner, QWidget* parent, const std::filesystem::path& folder, Clock& clock)
    : QWidget(parent), owner_(owner), clock_(clock) {
  // Qt need not clear the background before a paint, since paintEvent covers it from the buffer;
  // this avoids flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves then arrive only while a button is held, which is all that a drag needs.
  setMouseTracking(false);
  CBmpImage loss;
  // A failed load is only reported; DrawLossPicture draws nothing while loss_ is null.
  if (Status s = loss.Load(folder / res::kLossPicture); !s)
    std::fprintf(stderr, "Client: no loss picture: %s\n", s.message().c_str());
  loss_ = ToQImage(loss.image());
  tiles_ = CutTiles(ui::LoadResourceBitmap(folder, res::kDragTiles));
  clickTimer_.setSingleShot(true);
  connect(&clickTimer_, &QTimer::timeout, this, [this] { ClassifyClicks(); });
  paintTimer_.setSingleShot(true);
  connect(&paintTimer_, &QTimer::timeout, this, [this] { AskPaint(); });
  // The label belongs to the parent rather than to this widget, so it can follow the pointer
  // beyond the video area without being clipped. MoveDragPicture maps into that parent, which
  // therefore must not be null.
  dragPicture_ = new QLabel(parent);
  dragPicture_->setAttribute(Qt::WA_TransparentForMouseEvents);
  dragPicture_->setAttribute(Qt::WA_TranslucentBackground);
  dragPicture_->hide();
}

CVideoPaneDlg::~CVideoPaneDlg() = default;

namespace {

// Fills `area` (within `target`) of `buffer` a row at a time: `draw(row, to)`
// writes the picture row under a buffer row (of `height`, top-down); a row
// that a taller stretch repeats is copied from the one above.
template <typename DrawRow>
void StretchRows(QImage& buffer, const QRect& target, const QRect& area, int height, DrawRow draw) {
  const int64_t th = target.height();
  uchar* bits = buffer.bits();
  const auto stride = static_cast<size_t>(buffer.bytesPerLine());
  const auto bytes = static_cast<size_t>(area.width()) * 4;
  int lastRow = -1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    // Takes the picture row under the centre of the buffer row. For 240 rows stretched to 480,
    // offsets 0 and 1 give row 0 (240/960 and 720/960), offset 2 gives row 1 (1200/960), and the
    // last, 479, gives 239, still inside the picture.
    const int row = static_cast<int>((2 * (y - target.top()) + 1) * height / (2 * th));
    auto* to = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(y) * stride) + area.left();
    if (row == lastRow) {
      // The row above was written in this same call: lastRow starts at -1, so the first row always
      // goes through `draw`.
      std::memcpy(to, reinterpret_cast<const uint8_t*>(to) - stride, bytes);
      continue;
    }
    lastRow = row;
    draw(row, to);
  }
}

}  // namespace

void CVideoPaneDlg::StretchPicture(const QRect& target, const uint8_t* bgrx, int width, int height, bool bottomUp) {
  std::lock_guard<std::mutex> lock(bufferLock_);
  const QRect area = target.intersected(buffer_.rect());
  if (area.isEmpty() || width <= 0 || height <= 0) return;
  // Every pane of a layout keeps its size: the columns are worked out again
  // only when the stretch changes, not for each pane's place.
  const int skip = area.left() - target.left();
  if (!stretch_.Planned(width, target.width(), skip, area.width())) stretch_.Plan(width, target.width(), skip, area.width());
  // The picture's rows must follow each other without padding, width * 4 bytes each.
  const auto* pixels = reinterpret_cast<const uint32_t*>(bgrx);
  const int n = area.width();
  // Pixels can be copied one to one only if no column is cut off at the left; otherwise from[0]
  // would be the wrong start.
  const bool sameWidth = target.width() == width && skip == 0;
  StretchRows(buffer_, target, area, height, [&](int row, uint32_t* to) {
    // In a bottom-up picture of 240 rows, the top row 0 is stored as row 239.
    if (bottomUp) row = height - 1 - row;
    const uint32_t* from = pixels + static_cast<size_t>(row) * static_cast<size_t>(width);
    if (sameWidth) {
      for (int x = 0; x < n; ++x) to[x] = from[x] | 0xFF000000u;
    } else {
      stretch_.Row(to, from);
    }
  });
}

bool CVideoPaneDlg::PlanYuvStretch(const QRect& target, const QRect& area, int width) {
  // The columns of the target cut off at the buffer's left edge: a target starting at -10 has its
  // area start at 0, so skip is 10. Plan and Planned must get the same four values, or an outdated
  // plan would be used.
  const int skip = area.left() - target.left();
  if (!yuvStretch_.Planned(width, target.width(), skip, area.width()))
    yuvStretch_.Plan(width, target.width(), skip, area.width());
  return yuvStretch_.ready();
}

// Leaves the plan in yuvStretch_, so a StretchYuvPicture of the same sizes can use it at once. The
// lock is released between the two calls and the buffer may change size meanwhile, so that method
// checks everything again.
bool CVideoPaneDlg::CanStretchYuvPicture(const QRect& target, int width, int height) {
  std::lock_guard<std::mutex> lock(bufferLock_);
  const QRect area = target.intersected(buffer_.rect());
  return !area.isEmpty() && width > 0 && height > 0 && PlanYuvStretch(target, area, width);
}

bool CVideoPaneDlg::StretchYuvPicture(const QRect& target, const Yuv420View& picture) {
  std::lock_guard<std::mutex> lock(bufferLock_);
  const QRect area = target.intersected(buffer_.rect());
  if (area.isEmpty() || picture.width <= 0 || picture.height <= 0 || !PlanYuvStretch(target, area, picture.width))
    return false;
  // The colour planes have half the rows of the brightness plane: picture rows 6 and 7 both use
  // colour row 3.
  StretchRows(buffer_, target, area, picture.height, [&](int row, uint32_t* to) {
    yuvStretch_.Row(picture.y + static_cast<ptrdiff_t>(row) * picture.yStride,
                    picture.u + static_cast<ptrdiff_t>(row / 2) * picture.uStride,
                    picture.v + static_cast<ptrdiff_t>(row / 2) * picture.vStride, to);
  });
  return true;
}

void CVideoPaneDlg::LayPicture(const QPoint& at, const QImage& picture) {
  std::lock_guard<std::mutex> lock(bufferLock_);
  if (!buffer_.isNull()) LayOver(&buffer_, at, picture);
}

void CVideoPaneDlg::ShowBuffer(const QRect& rect) {
  if (QThread::currentThread() == thread()) {
    // repaint runs paintEvent before it returns, and paintEvent takes bufferLock_: a caller still
    // holding the lock would deadlock here.
    repaint(rect);
  } else {
    QMetaObject::invokeMethod(this, [this, rect] { repaint(rect); }, Qt::QueuedConnection);
  }
}

void CVideoPaneDlg::ShowBufferLater(const QRect& rect) {
  // later_, paintTimer_ and asked_ have no lock; they are touched on the widget's thread alone, so
  // calls from other threads are queued to it.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, rect] { ShowBufferLater(rect); }, Qt::QueuedConnection);
    return;
  }
  // One rectangle around everything waiting: the paint is then one plain copy
  // of rows, where a region of many pieces would be copied in clipped spans.
  later_ = later_.united(rect);
  // The shot already under way will take the enlarged rectangle with it.
  if (paintTimer_.isActive()) return;
  // Before the first paint asked_ is not valid, which counts as a full interval, so that paint is
  // asked for at once. A request 5 ms after the last one waits the remaining 11 ms.
  const qint64 since = asked_.isValid() ? asked_.elapsed() : kRefreshMs;
  if (since >= kRefreshMs) {
    AskPaint();
  } else {
    paintTimer_.start(static_cast<int>(kRefreshMs - since));
  }
}

void CVideoPaneDlg::AskPaint() {
  if (later_.isEmpty()) return;
  // update only schedules a paint, so later_ can be emptied right away: the next pictures start a
  // new rectangle and a new interval.
  update(later_);
  later_ = QRect();
  asked_.start();
}

void CVideoPaneDlg::EraseVideoArea() {
  Draw([](QPainter& p) { p.fillRect(QRect(0, 0, p.device()->width(), p.device()->height()), QColor::fromRgb(kGrey)); });
  if (QThread::currentThread() == thread()) update();
  else QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

void CVideoPaneDlg::FillGrey(const PaneRect& rect) {
  if (rect.Empty()) return;
  Draw([&](QPainter& p) { p.fillRect(ToQRect(rect), QColor::fromRgb(kGrey)); });
  ShowBuffer(ToQRect(rect));
}

void CVideoPaneDlg::DrawLossPicture(const PaneRect& rect) {
  const PaneRect inner = rect.Shrunk(1);
  if (loss_.isNull() || inner.Empty()) return;
  Draw([&](QPainter& p) { p.drawImage(ToQRect(inner), loss_); });
  ShowBuffer(ToQRect(inner));
}

QImage CVideoPaneDlg::BufferCopy() {
  std::lock_guard<std::mutex> lock(bufferLock_);
  // A deep copy, so the result can be used after the lock is gone while other threads draw on.
  return buffer_.copy();
}

void CVideoPaneDlg::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  // The buffer is opaque: its rows are copied as they are, with no blending.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // Held for the whole copy: a thread that wants to draw waits, and no half-drawn picture reaches
  // the screen.
  std::lock_guard<std::mutex> lock(bufferLock_);
  if (buffer_.isNull()) return;
  // Buffer and widget share their coordinates, so each exposed rectangle is copied from its own
  // place without scaling.
  for (const QRect& r : e->region()) p.drawImage(r.topLeft(), buffer_, r);
}

void CVideoPaneDlg::Place(const QRect& geometry) {
  setGeometry(geometry);
  // A hidden widget hears of its new size only when shown: the buffer follows
  // at once, so what is drawn next is kept.
  ResizeBuffer();
}

void CVideoPaneDlg::ResizeBuffer() {
  {
    std::lock_guard<std::mutex> lock(bufferLock_);
    // Place may get here twice, through resizeEvent and by its own call; the second time the sizes
    // match and what was drawn meanwhile is kept.
    if (buffer_.size() == size()) return;
    // The old content is lost; the drawers repaint.
    buffer_ = QImage(size(), QImage::Format_RGB32);
    buffer_.fill(Qt::black);
  }
  ComputeCells();
}

void CVideoPaneDlg::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  ResizeBuffer();
}

void CVideoPaneDlg::SetSplit(int perSide, int first) {
  // At least 1, because ComputeCells divides by it.
  perSide_ = std::clamp(perSide, 1, 4);
  first_ = std::clamp(first, 0, kPaneCount - 1);
  ComputeCells();
}

void CVideoPaneDlg::ComputeCells() {
  // Panes outside the current layout keep an empty rectangle, which contains no point.
  cells_.fill(QRect());
  // Whole pixels only: a width of 703 split in 3 gives cells of 234, and the last column of pixels
  // belongs to no pane.
  const int w = width() / perSide_, h = height() / perSide_;
  for (int k = 0; k < perSide_ * perSide_ && first_ + k < kPaneCount; ++k) {
    const int row = k / perSide_, column = k % perSide_;
    cells_[static_cast<size_t>(first_ + k)] = QRect(column * w, row * h, w, h);
  }
}

int CVideoPaneDlg::CellAt(int x, int y) const {
  // Walks just the places of the current layout; a point in the leftover strip or outside the area
  // gives -1.
  for (int k = 0; k < perSide_ * perSide_ && first_ + k < kPaneCount; ++k)
    if (cells_[static_cast<size_t>(first_ + k)].contains(x, y)) return first_ + k;
  return -1;
}

// --- Clicks ---------------------------------------------------------------------

void CVideoPaneDlg::ArmClickTimer(bool opened) {
  // When `opened` is false the timer is left as it is.
  if (opened) clickTimer_.start(static_cast<int>(clicks_.RemainingMs(clock_.NowMs())));
}

void CVideoPaneDlg::ClassifyClicks() {
  const int64_t now = clock_.NowMs();
  // The timer and clock_ measure time separately, so the timer can fire while the classifier still
  // has time left; polling then would be too soon.
  if (clicks_.running() && clicks_.RemainingMs(now) > 0) {
    clickTimer_.start(static_cast<int>(clicks_.RemainingMs(now)));  // woke early
    return;
  }
  const auto click = clicks_.Poll(now);
  if (!click) return;
  if (click->kind == ClickKind::DoubleLeft) {
    fullSize_ = !fullSize_;
    owner_->ToggleFullVideo(fullSize_);
  } else if (click->kind == ClickKind::SingleRight) {
    owner_->HitTestPane(click->x, click->y);
  }
}

void CVideoPaneDlg::mousePressEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  if (e->button() == Qt::LeftButton) {
    // Without a connected server a press does nothing at all.
    if (owner_->CountConnections() == 0) return;
    ArmClickTimer(clicks_.LeftDown(at.x(), at.y(), clock_.NowMs()));
    // The same press can become a click or a drag, so both trackers hear of it.
    drag_.Press({at.x(), at.y()});
  } else if (e->button() == Qt::RightButton) {
    ArmClickTimer(clicks_.RightDown(at.x(), at.y(), clock_.NowMs()));
  }
  QWidget::mousePressEvent(e);
}

// QWidget's own handler is left out on purpose: it calls mousePressEvent, which would report the
// press a second time as LeftDown or RightDown.
void CVideoPaneDlg::mouseDoubleClickEvent(QMouseEvent* e) {
  // The second press of a double click arrives as this event alone.
  if (e->button() == Qt::LeftButton) clicks_.LeftDouble();
  else if (e->button() == Qt::RightButton) clicks_.RightDouble();
}

// --- Dragging ----------------------------------------------------------------------

void CVideoPaneDlg::MoveDragPicture(QPoint local) {
  // The label lives in the parent's coordinates, while mouse positions are local to this widget.
  dragPicture_->move(mapTo(parentWidget(), local) - kDragHotSpot);
  dragPicture_->show();
  dragPicture_->raise();
}

void CVideoPaneDlg::mouseMoveEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  const auto paneAt = [this](PanePoint p) { return owner_->PaneAtPoint(p.x, p.y); };
  switch (drag_.Move({at.x(), at.y()}, paneAt)) {
    case CPaneDrag::Step::Begin: {
      setCursor(Qt::DragMoveCursor);
      const size_t tile = static_cast<size_t>(drag_.pane());
      // The tile's number is the index of the dragged pane; the check covers a strip that gave no
      // tiles.
      if (tile < tiles_.size()) {
        dragPicture_->setPixmap(tiles_[tile]);
        dragPicture_->resize(tiles_[tile].size());
      }
      MoveDragPicture(at);
      break;
    }
    case CPaneDrag::Step::Over:
      owner_->OnPaneDragOver(at.x(), at.y());
      MoveDragPicture(at);
      break;
    case CPaneDrag::Step::None: break;
  }
  QWidget::mouseMoveEvent(e);
}

void CVideoPaneDlg::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    const int pane = drag_.Release();
    // A negative pane means that the press never became a drag, so there is nothing to drop.
    if (pane >= 0) {
      // The picture and the cursor are put back before the owner acts on the drop, so nothing of
      // the drag shows during its work.
      dragPicture_->hide();
      unsetCursor();
      const QPoint at = e->position().toPoint();
      owner_->OnPaneDrop(at.x(), at.y(), pane);
    }
  }
  QWidget::mouseReleaseEvent(e);
}

}  // namespace dvr::client
