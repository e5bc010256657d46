/*
 * Paints the watermark viewer's window, progress panel, button strips and icon in memory and saves
 * each as a picture file. MakeMarkscopeArtwork drives it all: it takes positions and sizes from
 * the layout constants, calls one painter per picture and asks SkinName for most file names.
 * Button strips take a longer path, since BlackKeyedStrip calls a face function once per cell on a
 * transparent layer and then flattens the layer onto black. kBar ties the two halves together:
 * soft button edges are blended with it, and WindowSkin paints the same colour behind the buttons.
 */
#include "markscope_art.h"

#include <QLinearGradient>
#include <QPainterPath>

#include "art_painter.h"
#include "markscope_layout.h"
#include "markscope_skins.h"

namespace art {

namespace fs = std::filesystem;
using namespace theme;
namespace ms = dvr::markscope;

namespace {

const QColor kBar(24, 27, 34);  // behind the buttons: soft edges blend into it

// `count` faces of the viewer's button size; what the faces leave untouched
// is black, the strips' transparent colour, which the faces never use.
QImage BlackKeyedStrip(int count, const std::function<void(QPainter&, const QRectF&, int)>& face) {
  const int w = ms::kButtonWidth, h = ms::kButtonHeight;
  // The faces go onto a transparent layer first, so that alpha later tells how far each pixel was
  // covered. The premultiplied format matters: the blend below adds the stored colour without
  // multiplying it by alpha again.
  QImage layer(count * w, h, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  for (int i = 0; i < count; ++i) {
    p.save();
    // The clip keeps a face from spilling into its neighbour's cell, and save and restore stop its
    // pen, brush and clip from reaching the next face.
    p.setClipRect(i * w, 0, w, h);
    face(p, QRectF(i * w, 0, w, h), i);
    p.restore();
  }
  p.end();
  QImage out(layer.size(), QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < layer.width(); ++x) {
      const int a = qAlpha(src[x]);
      // Pixels less than about a tenth covered become the key, so the faintest rim of a soft edge
      // is dropped.
      if (a < 24) {
        dst[x] = qRgb(0, 0, 0);
        continue;
      }
      // The stored channel is already scaled by alpha, so only the bar's share is added. With
      // alpha 128 and stored red 64 the result is 64 + 24 * 127 / 255 = 75.
      const int r = std::min(qRed(src[x]) + kBar.red() * (255 - a) / 255, 255);
      const int g = std::min(qGreen(src[x]) + kBar.green() * (255 - a) / 255, 255);
      const int b = std::min(qBlue(src[x]) + kBar.blue() * (255 - a) / 255, 255);
      // Only black of alpha 248 or more gets here with all three sums at zero; below that the
      // bar's blue still adds at least 1.
      dst[x] = r + g + b == 0 ? qRgb(0, 0, 1) : qRgb(r, g, b);  // never the key itself
    }
  }
  return out;
}

// Faces 0-2: normal, mouse over, pressed; `lit` draws them as a lit toggle.
void ButtonFace(QPainter& p, const QRectF& r, int state, const QString& label, bool lit) {
  const QColor base = lit ? QColor(168, 60, 44) : kPanelLight;
  PillFace(p, r, state == 2 ? 2 : state, base, label, 12);
  if (lit) {
    p.setPen(Qt::NoPen);
    p.setBrush(kAmber);
    p.drawEllipse(QPointF(r.left() + 12, r.center().y()), 3.5, 3.5);
  }
}

QImage WindowSkin() {
  QImage img(ms::kDialogWidth, ms::kDialogHeight, QImage::Format_RGB32);
  img.fill(qRgb(255, 0, 255));
  QPainter p(&img);
  // Smoothing would mix the magenta fill into the rim of the rounded corners; without it a corner
  // pixel is either pure magenta or panel.
  p.setRenderHint(QPainter::Antialiasing, false);
  QPainterPath body;
  body.addRoundedRect(QRectF(0, 0, ms::kDialogWidth, ms::kDialogHeight), 14, 14);
  QLinearGradient g(0, 0, 0, ms::kDialogHeight);
  g.setColorAt(0, kPanelLight);
  g.setColorAt(1, kPanel);
  p.fillPath(body, g);
  p.setPen(kEdge);
  p.drawPath(body);
  // Title bar.
  p.fillRect(QRect(14, 2, ms::kDialogWidth - 28, 3), kAccent);
  Label(p, QRect(16, 7, 300, 18), "Markscope", 13, kText, Qt::AlignLeft | Qt::AlignVCenter, true);
  Label(p, QRect(ms::kDialogWidth - 316, 7, 300, 18), "Watermark check", 11, kMuted,
        Qt::AlignRight | Qt::AlignVCenter);
  // The picture area, one pixel around it.
  Well(p, QRect(ms::kEmptyPicture.x - 2, ms::kEmptyPicture.y - 2, ms::kPictureMaxWidth + 4,
                ms::kPictureMaxHeight + 4));
  // The button bar.
  const QRect bar(8, ms::kOpenButton.y - 8, ms::kDialogWidth - 16, ms::kButtonHeight + 16);
  p.setPen(kEdge);
  // Has to stay the colour that BlackKeyedStrip blends into, or the buttons' soft edges show as a
  // rim against the bar.
  p.setBrush(kBar);
  p.drawRoundedRect(QRectF(bar).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  Label(p, QRect(ms::kExitButton.x + ms::kButtonWidth + 8, ms::kExitButton.y, 90, ms::kButtonHeight),
        "24-bit BMP", 10, kMuted, Qt::AlignRight | Qt::AlignVCenter);
  p.end();
  return img;
}

QImage ProgressSkin() {
  QImage img = Panel(ms::kProgressWidth, ms::kProgressHeight, "Checking the watermark...");
  QPainter p(&img);
  Well(p, QRect(ms::kProgressBar.x - 2, ms::kProgressBar.y - 2, ms::kProgressBar.width + 4,
                ms::kProgressBar.height + 4));
  return img;
}

QImage Icon() {
  return Keyed(32, 32, [](QPainter& p, const QRectF&) {
    p.setPen(QPen(kEdge.lighter(150), 1));
    p.setBrush(kScreen);
    p.drawRect(QRectF(2.5, 4.5, 22, 18));
    p.fillRect(QRectF(5, 7, 17, 13), kAccent.darker(130));
    p.setPen(QPen(kText, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(19, 17), 6.5, 6.5);
    // The handle starts just outside the ring: at 45 degrees a radius of 6.5 reaches about (23.6,
    // 21.6).
    p.setPen(QPen(kAmber, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(24, 22), QPointF(29.5, 27.5));
  });
}

}  // namespace

void MakeMarkscopeArtwork(const fs::path& folder) {
  using ms::Skin;
  Save(WindowSkin(), folder / ms::SkinName(0, Skin::Window));
  Save(ProgressSkin(), folder / ms::SkinName(0, Skin::Progress));
  const struct {
    Skin skin;
    const char* label;
  } buttons[] = {{Skin::Open, "Open"}, {Skin::Check, "Check"}, {Skin::Exit, "Exit"}};
  for (const auto& b : buttons)
    Save(BlackKeyedStrip(3, [&](QPainter& p, const QRectF& r, int i) { ButtonFace(p, r, i, b.label, false); }),
         folder / ms::SkinName(0, b.skin));
  // Six faces, the plain three and then the lit three: face 4 is state 4 % 3 = 1, mouse over,
  // drawn lit.
  Save(BlackKeyedStrip(6, [](QPainter& p, const QRectF& r, int i) { ButtonFace(p, r, i % 3, "Flash", i >= 3); }),
       folder / ms::SkinName(0, Skin::Flash));
  Save(Icon(), folder / "res" / "128.bmp");
}

}  // namespace art
