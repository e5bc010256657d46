#include "playback_picture.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include "picture_static.h"

namespace dvr::search {

namespace {

const QColor kBackground(0xC0, 0xC0, 0xC0);
const QColor kTextColor(0xFF, 0x00, 0x00);  // 0x0000FF as a colour value

QRect ToQt(const PixRect& r) { return QRect(r.x, r.y, r.w, r.h); }

QFont PaneFont(int height) {
  QFont f("MS UI Gothic");
  f.setPixelSize(height);
  f.setWeight(QFont::Normal);
  return f;
}

// The longest start of `text` that, word-wrapped in `width`, fits `height`,
// with an ellipsis when it had to be cut.
QString FitWrapped(const QFontMetrics& fm, const QString& text, int width, int height) {
  auto fits = [&](const QString& t) {
    return fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, t).height() <= height;
  };
  if (fits(text)) return text;
  int lo = 0, hi = int(text.size());
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (fits(text.left(mid) + QChar(0x2026))) lo = mid;
    else hi = mid - 1;
  }
  return text.left(lo) + QChar(0x2026);
}

}  // namespace

void PaintPane(QImage& target, const PaneImage& pane) {
  if (!pane.pixels || pane.width <= 0 || pane.height <= 0 || pane.dest.empty()) return;
  QPainter p(&target);
  const QImage picture(pane.pixels, pane.width, pane.height, pane.width * 4, QImage::Format_RGB32);
  if (pane.bottomUp) {
    // Rows bottom-up: the source rows mirrored, drawn through a mirrored destination.
    const PixRect& s = pane.source;
    p.save();
    p.translate(0, 2 * pane.dest.y + pane.dest.h);
    p.scale(1, -1);
    p.drawImage(ToQt(pane.dest), picture, QRect(s.x, pane.height - s.y - s.h, s.w, s.h));
    p.restore();
  } else {
    p.drawImage(ToQt(pane.dest), picture, ToQt(pane.source));
  }
  const QRect dest = ToQt(pane.dest).intersected(target.rect());
  p.setClipRect(dest);
  const QFont font = PaneFont(pane.fontHeight);
  const QFontMetrics fm(font);
  p.setFont(font);
  p.setPen(kTextColor);
  p.setBackgroundMode(Qt::TransparentMode);
  p.drawText(QRect(dest.x(), dest.y(), dest.width(), kDateStripHeight), Qt::AlignCenter | Qt::TextSingleLine,
             QString::fromStdString(pane.date));
  if (!pane.title.empty()) {
    const QString title = QString::fromLatin1(pane.title.c_str());
    const int width = dest.width() - dest.width() / 2;
    const int measured = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, title).height();
    const PixRect r = TitleRect({dest.x(), dest.y(), dest.width(), dest.height()}, measured);
    p.drawText(ToQt(r), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, FitWrapped(fm, title, r.w, r.h));
  }
  p.drawText(QRect(dest.x(), dest.bottom() + 1 - fm.height(), dest.width(), fm.height()),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(pane.number));
}

CPlaybackPicture::CPlaybackPicture(CPictureStatic* widget, QObject* context, std::function<void()> notice)
    : widget_(widget), context_(context), notice_(std::move(notice)),
      picture_(kDisplayWidth, kDisplayHeight, QImage::Format_RGB32) {
  picture_.fill(kBackground);
}

void CPlaybackPicture::ClearDisplay() {
  std::lock_guard g(mu_);
  picture_.fill(kBackground);
}

void CPlaybackPicture::DrawPane(const PaneImage& pane) {
  std::lock_guard g(mu_);
  PaintPane(picture_, pane);
}

QImage CPlaybackPicture::Picture() const {
  std::lock_guard g(mu_);
  return picture_.copy();
}

void CPlaybackPicture::Present() {
  // One hand-over at a time: the widget takes the newest picture when it gets to it.
  if (pending_.exchange(true)) return;
  QPointer<CPictureStatic> widget = widget_;
  QMetaObject::invokeMethod(
      widget_.data(),
      [this, widget] {
        pending_ = false;
        if (widget) widget->SetImage(Picture());
      },
      Qt::QueuedConnection);
}

void CPlaybackPicture::PostNotice() {
  if (!context_) return;
  QMetaObject::invokeMethod(context_.data(), [n = notice_] { n(); }, Qt::QueuedConnection);
}

}  // namespace dvr::search
