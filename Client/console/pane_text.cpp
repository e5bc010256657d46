#include "console/pane_text.h"

#include <QFont>
#include <QPainter>

#include "console/qt_image.h"

namespace dvr::client {

namespace {
// The smallest rectangle holding every pixel that is not transparent.
QRect DrawnPart(const QImage& picture) {
  QRect drawn;
  for (int y = 0; y < picture.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x)
      if (qAlpha(line[x])) drawn |= QRect(x, y, 1, 1);
  }
  return drawn;
}
}  // namespace

const PaneTextPicture& CPaneTexts::Picture(const QString& text, const QSize& box, int flags) {
  const QString key = QString::number(box.width()) + ',' + QString::number(box.height()) + ',' +
                      QString::number(flags) + ',' + text;
  auto it = kept_.find(key);
  if (it != kept_.end()) return *it;
  if (kept_.size() >= kKeep) kept_.clear();
  QImage picture(box.width() + 1, box.height() + 1, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  {
    QPainter p(&picture);
    QFont f("DejaVu Sans");
    f.setPixelSize(12);
    p.setFont(f);
    const QRect r(QPoint(0, 0), box);
    p.setPen(FromColorref(0x4B4B64));
    p.drawText(r.translated(0, 1), flags, text);
    p.drawText(r.translated(1, 1), flags, text);
    p.setPen(FromColorref(0xC1C1FF));
    p.drawText(r, flags, text);
  }
  const QRect drawn = DrawnPart(picture);
  return *kept_.insert(key, {picture.copy(drawn), drawn.topLeft()});
}

void LayOver(QImage* target, const QPoint& at, const QImage& picture) {
  const QRect area = QRect(at, picture.size()).intersected(target->rect());
  if (area.isEmpty() || picture.format() != QImage::Format_ARGB32_Premultiplied || target->depth() != 32) return;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(picture.constScanLine(y - at.y())) + (area.left() - at.x());
    auto* to = reinterpret_cast<QRgb*>(target->scanLine(y)) + area.left();
    for (int x = 0; x < area.width(); ++x) {
      const QRgb s = from[x];
      const uint32_t a = qAlpha(s);
      if (a == 0) continue;
      if (a == 255) {
        to[x] = s;
        continue;
      }
      // Source over: s + d x (1 - a), per channel, rounded.
      const QRgb d = to[x];
      const auto mix = [a](uint32_t sc, uint32_t dc) {
        const uint32_t t = dc * (255 - a) + 128;
        return sc + ((t + (t >> 8)) >> 8);
      };
      to[x] = qRgb(static_cast<int>(mix(qRed(s), qRed(d))), static_cast<int>(mix(qGreen(s), qGreen(d))),
                   static_cast<int>(mix(qBlue(s), qBlue(d))));
    }
  }
}

}  // namespace dvr::client
