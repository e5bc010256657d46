/*
 * Draws the motion zones over the preview picture and passes mouse input to the area editor. The
 * editor holds the zones, the unfinished shape and the cursor choice; each mouse handler changes
 * it first, then renews the cursor and asks for a repaint, which reads the editor's state afresh.
 */
#include "area_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace dvr::setup {
namespace {

// Colours as the zones have always been drawn (0x00BBGGRR values).
QColor RectColour(int cls) { return cls == 1 ? QColor(0, 0, 255) : cls == 2 ? QColor(255, 0, 0) : QColor(0, 0, 0); }
// Classes 1 and 2 have the rectangles' colours swapped: class 1 is red here and blue there.
QColor PolygonColour(int cls) { return cls == 1 ? QColor(255, 0, 0) : QColor(0, 0, 255); }
QColor BandColour(int cls) { return cls == 2 ? QColor(0, 255, 255) : QColor(255, 255, 0); }

void DragFrame(QPainter& p, const PixelRect& r, const QColor& colour) {
  const QRect q(r.left, r.top, r.right - r.left, r.bottom - r.top);
  p.fillRect(QRect(q.left(), q.top(), q.width(), 2), colour);
  // QRect's bottom() is the last row inside: for top 10 and bottom 20 it is 19, so the strip
  // covers rows 18 and 19 and stays within the rectangle.
  p.fillRect(QRect(q.left(), q.bottom() - 1, q.width(), 2), colour);
  p.fillRect(QRect(q.left(), q.top(), 2, q.height()), colour);
  p.fillRect(QRect(q.right() - 1, q.top(), 2, q.height()), colour);
}

}  // namespace

CAreaViewWidget::CAreaViewWidget(QWidget* parent, AreaEditor& editor, CPreviewCompositor* preview,
                                 LossPictureSource* loss)
    : QWidget(parent), editor_(editor), preview_(preview), loss_(loss) {
  // Moves without a button must arrive too, for the cursor and the line that follows the mouse.
  setMouseTracking(true);
  if (preview_) preview_->AddKeyWidget(this);
}

void CAreaViewWidget::PlaceForStandard(bool pal) {
  editor_.SetPal(pal);
  // Both heights share the centre row 452: 308 + 144 for PAL, 332 + 120 otherwise.
  setGeometry(182, 332 - 24 * (pal ? 1 : 0), 352, pal ? 288 : 240);
}

void CAreaViewWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Without a picture the zones are not drawn either.
  if (!editor_.showsPicture()) {
    if (const CDibPicture* pic = loss_ ? loss_->Get() : nullptr) pic->Draw(p, rect());
    else p.fillRect(rect(), Qt::black);
    return;
  }
  if (preview_) preview_->PaintKey(p, this, rect());
  else p.fillRect(rect(), Qt::black);
  const int camera = editor_.camera();
  for (int k = 0; k < 16; ++k) {
    const PixelRect r = editor_.Rect(camera, k);
    if (!r.empty()) DragFrame(p, ZoneDrawRect(r, editor_.height()), RectColour(editor_.RectClass(camera, k)));
  }
  const MotionZoneBlock& block = editor_.block();
  for (const MotionPolygon& polygon : block.polygons) {
    if (polygon.cls == 0) continue;
    // Keeps the loop inside the points array whatever count the block holds.
    const int n = std::clamp<int32_t>(polygon.pointCount, 0, kPolygonPoints);
    QPolygon line;
    for (int i = 0; i < n; ++i) line << QPoint(polygon.points[i].x, polygon.points[i].y);
    p.setPen(QPen(PolygonColour(polygon.cls), 2));
    p.drawPolyline(line);
  }
  const int cls = block.nextClass;
  if (const auto band = editor_.rubberBand()) DragFrame(p, *band, RectColour(cls));
  if (editor_.polygonInProgress() && editor_.pendingCount() > 0) {
    QPolygon line;
    for (int i = 0; i < editor_.pendingCount(); ++i)
      line << QPoint(editor_.pendingPoints()[i].x, editor_.pendingPoints()[i].y);
    // The last stretch runs from the newest point to the mouse.
    line << QPoint(editor_.lastMouse().x, editor_.lastMouse().y);
    p.setPen(QPen(BandColour(cls), 2));
    p.drawPolyline(line);
  }
}

void CAreaViewWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) editor_.LeftDown(e->pos().x(), e->pos().y());
  else if (e->button() == Qt::RightButton) editor_.RightDown();
  UpdateCursor();
  update();
}

void CAreaViewWidget::mouseMoveEvent(QMouseEvent* e) {
  // Counts as a drag only when the left button alone is held.
  editor_.MouseMove(e->pos().x(), e->pos().y(), e->buttons() == Qt::LeftButton);
  UpdateCursor();
  update();
}

void CAreaViewWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) editor_.LeftUp();
  UpdateCursor();
  update();
}

void CAreaViewWidget::UpdateCursor() {
  const std::optional<int> id = editor_.Cursor();
  // 0 stands for no cursor of the editor's own.
  cursorId_ = id.value_or(0);
  if (!id) unsetCursor();
  else setCursor(*id == kAreaCursorClose ? Qt::PointingHandCursor : Qt::CrossCursor);
}

}  // namespace dvr::setup
