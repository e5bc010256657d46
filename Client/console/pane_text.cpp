/*
 * Draws shadowed texts into small transparent pictures, keeps them by text, box size and flags,
 * and blends them onto opaque frames. Picture draws and trims a text on its first use and later
 * hands back the kept copy. LayOver clips such a picture to the target and blends it row by row,
 * with AVX2 where the processor has it and plain code elsewhere.
 */
#include "console/pane_text.h"

#include <QFont>
#include <QPainter>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "console/qt_image.h"

namespace dvr::client {

namespace {
// The smallest rectangle holding every pixel that is not transparent.
QRect DrawnPart(const QImage& picture) {
  // A text without a visible pixel leaves this null. QImage::copy takes a null rectangle as the
  // whole picture, so Picture then keeps the full transparent box at offset 0,0.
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
  // The text comes last, after three numbers, so commas inside it cannot make two different
  // requests share a key.
  const QString key = QString::number(box.width()) + ',' + QString::number(box.height()) + ',' +
                      QString::number(flags) + ',' + text;
  auto it = kept_.find(key);
  if (it != kept_.end()) return *it;
  // A full cache is emptied at once, not trimmed. A returned reference may therefore die at the
  // next call that adds a text; CPlacedTexts copies the picture for that reason.
  if (kept_.size() >= kKeep) kept_.clear();
  QImage picture(box.width() + 1, box.height() + 1, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixels are scanned and copied.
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

namespace {

// Source over, per channel: s + d x (1 - a), rounded; the result is opaque.
void LayOverPlain(QRgb* to, const QRgb* from, int n) {
  for (int x = 0; x < n; ++x) {
    const QRgb s = from[x];
    const uint32_t a = qAlpha(s);
    if (a == 0) continue;
    if (a == 255) {
      to[x] = s;
      continue;
    }
    const QRgb d = to[x];
    const auto mix = [a](uint32_t sc, uint32_t dc) {
      // Divides by 255 with rounding, using shifts only. With s 50, a 128 and d 200, t is 25528,
      // (25528 + 99) >> 8 is 100, and the result is 150. Premultiplied s is at most a, so the sum
      // stays within 255.
      const uint32_t t = dc * (255 - a) + 128;
      return sc + ((t + (t >> 8)) >> 8);
    };
    to[x] = qRgb(static_cast<int>(mix(qRed(s), qRed(d))), static_cast<int>(mix(qGreen(s), qGreen(d))),
                 static_cast<int>(mix(qBlue(s), qBlue(d))));
  }
}

#if defined(__x86_64__)
// Four channels of two pixels in 16-bit lanes: s + (d x (255 - a) + 128) / 255,
// the division done as the plain path does it, so both give the same bytes.
__attribute__((target("avx2"))) inline __m256i MixWords(__m256i s, __m256i d) {
  // Copies each pixel's fourth word, its alpha, into all four of its lanes.
  const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
  __m256i t = _mm256_mullo_epi16(d, _mm256_sub_epi16(_mm256_set1_epi16(255), alpha));
  t = _mm256_add_epi16(t, _mm256_set1_epi16(128));
  // The largest sum is 65153 + 254 = 65407, which still fits an unsigned 16-bit lane; the shifts
  // must be the logical ones.
  t = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
  return _mm256_add_epi16(s, t);
}

// The same eight pixels a step; eight transparent ones (most of a text's
// box) are passed over.
__attribute__((target("avx2"))) void LayOverAvx2(QRgb* to, const QRgb* from, int n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x));
    if (_mm256_testz_si256(s, opaque)) continue;
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + x));
    // Unpacking and packing both work within 128-bit halves, so the pixels come back in their own
    // order.
    const __m256i lo = MixWords(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero));
    const __m256i hi = MixWords(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), _mm256_or_si256(_mm256_packus_epi16(lo, hi), opaque));
  }
  LayOverPlain(to + x, from + x, n - x);
}
#endif

using LayRow = void (*)(QRgb*, const QRgb*, int);

LayRow PickLayRow() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return LayOverAvx2;
#endif
  return LayOverPlain;
}

}  // namespace

void LayOver(QImage* target, const QPoint& at, const QImage& picture) {
  static const LayRow layRow = PickLayRow();
  const QRect area = QRect(at, picture.size()).intersected(target->rect());
  if (area.isEmpty() || picture.format() != QImage::Format_ARGB32_Premultiplied || target->depth() != 32) return;
  uchar* bits = target->bits();  // detached once, not for every row
  const auto stride = static_cast<size_t>(target->bytesPerLine());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    // A picture hanging over the left edge starts inside its row: with at.x() -3, area.left() is 0
    // and reading begins at column 3.
    const auto* from = reinterpret_cast<const QRgb*>(picture.constScanLine(y - at.y())) + (area.left() - at.x());
    auto* to = reinterpret_cast<QRgb*>(bits + static_cast<size_t>(y) * stride) + area.left();
    layRow(to, from, area.width());
  }
}

}  // namespace dvr::client
