/*
 * Draws buttons, panels and small pictures with QPainter and turns finished images into BMP files.
 * Strip and Keyed hand a transparent layer to the caller's drawing function and pass the result
 * through Flatten, which makes it opaque and puts the key colour where nothing was drawn. Panel,
 * KeyboardButton and CameraPicture paint straight onto an opaque image and skip that step. The
 * face functions and Label draw with whatever painter they are given, and Save ends the process if
 * the file cannot be written.
 */
#include "art_painter.h"

#include <QPainterPath>
#include <cstdio>
#include <cstdlib>

#include "bmp/bmp_file.h"

namespace art {

QFont Font(int pixelSize, bool bold) {
  QFont f("DejaVu Sans");
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

void Save(const QImage& image, const std::filesystem::path& path) {
  // The conversion gives every source format the same 32-bit rows, so the loop below can read them
  // as QRgb whatever image the caller passes.
  QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  dvr::bmp::BmpImage out;
  out.width = rgb.width();
  out.height = rgb.height();
  out.pixels.resize(size_t(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    // The top byte of an RGB32 pixel carries no colour, so it is masked off and set to opaque.
    for (int x = 0; x < out.width; ++x) out.pixels[size_t(y) * out.width + x] = 0xFF000000u | (line[x] & 0xFFFFFF);
  }
  std::filesystem::create_directories(path.parent_path());
  if (dvr::Status s = dvr::bmp::WriteBmpFile(path, out); !s) {
    std::fprintf(stderr, "artwork: %s\n", s.message().c_str());
    std::exit(1);
  }
}

namespace {

// Soft edges over the panel colour; untouched pixels become magenta.
QImage Flatten(const QImage& layer) {
  QImage out(layer.size(), QImage::Format_RGB32);
  const QColor bg = theme::kPanel;
  for (int y = 0; y < layer.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < layer.width(); ++x) {
      QRgb c = src[x];  // premultiplied
      int a = qAlpha(c);
      // Coverage below 24 of 255 counts as untouched, so the faintest fringe of an antialiased
      // edge turns into key colour instead of a dark speck.
      if (a < 24) {
        dst[x] = qRgb(255, 0, 255);
        continue;
      }
      // The source is premultiplied, so its colour is added as it is and only the background is
      // scaled. White at alpha 128 is stored as 128, and red becomes 128 + 28 * 127 / 255 = 141.
      int r = qRed(c) + bg.red() * (255 - a) / 255;
      int g = qGreen(c) + bg.green() * (255 - a) / 255;
      int b = qBlue(c) + bg.blue() * (255 - a) / 255;
      // Never emit the key colour itself.
      if (r == 255 && g == 0 && b == 255) g = 1;
      // Each premultiplied channel is at most a and the background share at most 255 - a, so the
      // clamp only guards against a source that breaks this.
      dst[x] = qRgb(std::min(r, 255), std::min(g, 255), std::min(b, 255));
    }
  }
  return out;
}

}  // namespace

QImage Strip(int w, int h, const FaceFn& face) {
  QImage layer(4 * w, h, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  for (int s = 0; s < 4; ++s) {
    p.save();
    // Face s owns the columns from s * w up to (s + 1) * w; with w = 72, face 2 covers 144 to 215.
    // The clip keeps a long label or wide pen out of its neighbour, and save and restore stop its
    // pen, font and clip from reaching the next face. A face must draw relative to the rectangle
    // it gets, not to 0.
    p.setClipRect(s * w, 0, w, h);
    face(p, QRectF(s * w, 0, w, h), s);
    p.restore();
  }
  // Painting has to end before Flatten reads the layer's pixels.
  p.end();
  return Flatten(layer);
}

QImage Keyed(int w, int h, const std::function<void(QPainter&, const QRectF&)>& draw) {
  QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The rectangle starts at (0, 0), so a drawing function may also use fixed coordinates here,
  // which would not work in Strip.
  draw(p, QRectF(0, 0, w, h));
  p.end();
  return Flatten(layer);
}

// The pressed and disabled colours replace the base entirely; only the normal and mouse-over faces
// keep a button's own colour. Unknown states look normal.
QColor FaceFill(int state, QColor base) {
  switch (state) {
    case 1: return base.lighter(135);
    case 2: return theme::kAccent;
    case 3: return QColor(70, 74, 82);
    default: return base;
  }
}

void RoundFace(QPainter& p, const QRectF& r, int state, QColor base, const QString& label, int fontPx) {
  // The 1.2 wide pen reaches 0.6 beyond the ellipse, so the inset of 1 keeps the outline inside
  // the face. The painter's pen, brush and font stay changed on return.
  QRectF c = r.adjusted(1, 1, -1, -1);
  QLinearGradient g(c.topLeft(), c.bottomLeft());
  QColor fill = FaceFill(state, base);
  g.setColorAt(0, fill.lighter(125));
  g.setColorAt(1, fill.darker(120));
  p.setPen(QPen(state == 1 ? theme::kAccentLight : theme::kEdge.lighter(140), 1.2));
  p.setBrush(g);
  p.drawEllipse(c);
  p.setPen(state == 3 ? theme::kMuted : theme::kText);
  p.setFont(Font(fontPx));
  p.drawText(c, Qt::AlignCenter, label);
}

void PillFace(QPainter& p, const QRectF& r, int state, QColor base, const QString& label, int fontPx) {
  QRectF c = r.adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient g(c.topLeft(), c.bottomLeft());
  QColor fill = FaceFill(state, base);
  g.setColorAt(0, fill.lighter(125));
  g.setColorAt(1, fill.darker(115));
  p.setPen(QPen(state == 1 ? theme::kAccentLight : theme::kEdge.lighter(140), 1));
  p.setBrush(g);
  // The shorter side sets the corner radius, so narrow buttons stay in proportion: a 72 x 24 face
  // is inset to 71 x 23 and gets 23 / 3.5, about 6.6.
  qreal radius = std::min(c.height(), c.width()) / 3.5;
  p.drawRoundedRect(c, radius, radius);
  p.setPen(state == 3 ? theme::kMuted : theme::kText);
  p.setFont(Font(fontPx));
  p.drawText(c, Qt::AlignCenter, label);
}

QImage Panel(int w, int h, const QString& title) {
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, theme::kPanelLight);
  g.setColorAt(1, theme::kPanel);
  // A new RGB32 image has undefined contents, so this fill must cover all of it.
  p.fillRect(img.rect(), g);
  p.setPen(theme::kEdge);
  p.drawRect(0, 0, w - 1, h - 1);
  if (!title.isEmpty()) {
    // The accent bar and heading exist only with a title; an empty one leaves the whole area
    // inside the border free for labels.
    p.fillRect(QRect(1, 1, w - 2, 3), theme::kAccent);
    Label(p, QRect(10, 5, w - 20, 16), title, 12, theme::kText, Qt::AlignLeft | Qt::AlignVCenter, true);
  }
  return img;
}

void Label(QPainter& p, const QRect& r, const QString& text, int px, QColor c, int flags, bool bold) {
  // Saving the painter lets callers place labels between their own shapes without setting pen and
  // font again.
  p.save();
  p.setFont(Font(px, bold));
  p.setPen(c);
  p.drawText(r, flags, text);
  p.restore();
}

void Well(QPainter& p, const QRect& r) {
  p.save();
  p.setPen(theme::kEdge);
  p.setBrush(theme::kScreen);
  // The half-pixel inset centres the 1 pixel outline on whole pixels, which keeps its straight
  // sides sharp under antialiasing.
  p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  p.restore();
}

QImage KeyboardButton(bool enabled) {
  using namespace theme;
  QImage img(50, 18, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(img.rect(), enabled ? kPanelLight : QColor(60, 62, 68));
  p.setPen(enabled ? kText : kMuted);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(14.5, 3.5, 22, 11), 2, 2);
  for (int i = 0; i < 4; ++i) p.drawPoint(18 + 5 * i, 7);
  for (int i = 0; i < 4; ++i) p.drawPoint(18 + 5 * i, 10);
  p.drawLine(20, 12, 30, 12);
  return img;
}

QImage CameraPicture(const QString& text, QColor colour) {
  QImage img(352, 240, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(img.rect(), QColor(12, 13, 16));
  p.setPen(QPen(colour, 3));
  p.drawRoundedRect(QRectF(136, 60, 80, 56), 8, 8);
  // The circle and the frame share the centre (176, 88), and 176 is half the picture's width.
  p.drawEllipse(QRectF(160, 72, 32, 32));
  Label(p, QRect(0, 140, 352, 40), text, 26, colour, Qt::AlignCenter, true);
  return img;
}

}  // namespace art
