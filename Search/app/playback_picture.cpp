#include "playback_picture.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include "picture_static.h"
#include "ui/stored_text.h"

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
  if (!pane.HasPixels() || pane.width <= 0 || pane.height <= 0 || pane.dest.empty()) return;
  const uint8_t* pixels = pane.Pixels();
  if (!pixels) return;
  QPainter p(&target);
  const QImage picture(pixels, pane.width, pane.height, pane.width * 4, QImage::Format_RGB32);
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
    const QString title = ui::StoredText(pane.title);
    const int width = dest.width() - dest.width() / 2;
    const int measured = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, title).height();
    const PixRect r = TitleRect({dest.x(), dest.y(), dest.width(), dest.height()}, measured);
    p.drawText(ToQt(r), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, FitWrapped(fm, title, r.w, r.h));
  }
  p.drawText(QRect(dest.x(), dest.bottom() + 1 - fm.height(), dest.width(), fm.height()),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(pane.number));
}

namespace {

constexpr qint64 kRefreshMs = 16;    // a screen refresh: the fastest hand-over
constexpr size_t kMostKept = 32;    // more kept panes are drawn at once

bool Paints(const PaneImage& p) { return p.HasPixels() && p.width > 0 && p.height > 0 && !p.dest.empty(); }

bool Covers(const PixRect& over, const PixRect& under) {
  return over.x <= under.x && over.y <= under.y && over.right() >= under.right() && over.bottom() >= under.bottom();
}

}  // namespace

CPlaybackPicture::CPlaybackPicture(CPictureStatic* widget, QObject* context, std::function<void()> notice)
    : widget_(widget), context_(context), notice_(std::move(notice)),
      picture_(kDisplayWidth, kDisplayHeight, QImage::Format_RGB32) {
  picture_.fill(kBackground);
}

void CPlaybackPicture::ClearDisplay() {
  std::lock_guard g(mu_);
  kept_.clear();
  picture_.fill(kBackground);
}

void CPlaybackPicture::DrawPane(const PaneImage& pane) {
  std::lock_guard g(mu_);
  if (!pane.keep || !Paints(pane)) {
    DrawKeptLocked();
    PaintPane(picture_, pane);
    return;
  }
  // A pane paints all of its destination: the kept panes under it would be
  // painted over.
  std::erase_if(kept_, [&](const PaneImage& k) { return Covers(pane.dest, k.dest); });
  if (kept_.size() >= kMostKept) DrawKeptLocked();
  kept_.push_back(pane);
}

void CPlaybackPicture::DrawKeptLocked() const {
  for (const PaneImage& k : kept_) PaintPane(picture_, k);
  kept_.clear();
}

QImage CPlaybackPicture::Picture() const {
  std::lock_guard g(mu_);
  DrawKeptLocked();
  return picture_.copy();
}

void CPlaybackPicture::Present() {
  // One hand-over at a time: the widget takes the newest picture when it gets to it.
  if (pending_.exchange(true)) return;
  QMetaObject::invokeMethod(widget_.data(), [this] { HandOver(); }, Qt::QueuedConnection);
}

void CPlaybackPicture::HandOver() {
  if (!widget_) return;
  if (sinceHandOver_.isValid() && sinceHandOver_.elapsed() < kRefreshMs) {
    QTimer::singleShot(int(kRefreshMs - sinceHandOver_.elapsed()), widget_.data(), [this] { HandOver(); });
    return;
  }
  sinceHandOver_.start();
  pending_ = false;  // what is drawn from here on is handed over next time
  widget_->SetImage(Picture());
}

void CPlaybackPicture::PostNotice() {
  if (!context_) return;
  QMetaObject::invokeMethod(context_.data(), [n = notice_] { n(); }, Qt::QueuedConnection);
}

}  // namespace dvr::search
