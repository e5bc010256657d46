/*
 * Draws a button from pictures cut out of one strip. LoadStrip() reads and cuts the strip, while
 * the hover flag and the picture set are kept as state. Each change to these asks for a repaint,
 * which picks the index again through ShownImage() and draws nothing when there is no such
 * picture.
 */
#include "viewer_button.h"

#include <QPainter>

#include "markscope_layout.h"
#include "markscope_steps.h"
#include "ui/skin_bitmap.h"

namespace dvr::markscope {

std::vector<QPixmap> CutBlackKeyedStrip(const QImage& strip, int width, int height, int count) {
  if (strip.isNull() || count <= 0 || strip.width() < width * count || strip.height() < height) return {};
  QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
    // The mask ignores alpha, so opaque black 0xFF000000 matches and becomes 0, fully transparent.
    for (int x = 0; x < argb.width(); ++x)
      if ((line[x] & 0xFFFFFF) == 0) line[x] = 0;
  }
  std::vector<QPixmap> out;
  for (int i = 0; i < count; ++i) out.push_back(QPixmap::fromImage(argb.copy(i * width, 0, width, height)));
  return out;
}

CViewerButton::CViewerButton(QWidget* parent) : QAbstractButton(parent) {
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
}

bool CViewerButton::LoadStrip(const std::filesystem::path& file, int count) {
  images_ = CutBlackKeyedStrip(ui::LoadBmpImage(file), kButtonWidth, kButtonHeight, count);
  update();
  return !images_.empty();
}

void CViewerButton::SetImageSet(int set) {
  set_ = set;
  update();
}

int CViewerButton::ShownImage() const {
  const int i = ViewerButtonImage(isDown(), hover_, set_);
  // Set 1 at rest asks for index 3, which a strip of three does not have.
  return i < static_cast<int>(images_.size()) ? i : -1;
}

QSize CViewerButton::sizeHint() const { return {kButtonWidth, kButtonHeight}; }

void CViewerButton::paintEvent(QPaintEvent*) {
  const int i = ShownImage();
  if (i < 0) return;
  QPainter p(this);
  p.drawPixmap(0, 0, images_[static_cast<size_t>(i)]);
}

void CViewerButton::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}

void CViewerButton::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}

}  // namespace dvr::markscope
