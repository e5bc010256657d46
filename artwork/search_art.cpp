/*
 * Paints the bitmaps of the search window in code and saves them. MakeSearchArtwork writes two
 * whole-window backgrounds into the folder and the small pictures into its res subfolder, each
 * named after a picture number. The button pictures start from a table that ties a layout record
 * number to a glyph, which is a stored drawing function, and a base colour; the layout record then
 * tells which picture numbers to write and how large. The backgrounds carry their labels at fixed
 * coordinates, so they do not follow when a button's place in the layout changes.
 */
#include "search_art.h"

#include <QPainterPath>
#include <map>
#include <set>
#include <string>

#include "art_painter.h"
#include "ui/skin_button.h"

namespace art {

namespace fs = std::filesystem;
using dvr::ui::CSkinLayout;
using dvr::ui::SkinLayoutRecord;
using namespace theme;

namespace {

// The right-hand column of the window, where the buttons and labels sit.
const QColor kSearchColumn(30, 34, 42);

// ---- Button glyphs ------------------------------------------------------------

using Glyph = std::function<void(QPainter&, const QRectF&, QColor)>;

// The tip is the fixed point and the base lies w behind it, so callers place the point of the
// arrow and not its centre. With right true, tip (5, 0), w 9 and h 11, the base runs from (-4,
// -5.5) to (-4, 5.5).
QPolygonF Triangle(QPointF tip, qreal w, qreal h, bool right) {
  const qreal dx = right ? -w : w;
  return QPolygonF({tip, QPointF(tip.x() + dx, tip.y() - h / 2), QPointF(tip.x() + dx, tip.y() + h / 2)});
}

// Returns a drawing function and draws nothing yet. The text and size are captured by copy,
// because the function is kept in a button table and runs after this call has ended.
Glyph Text(const QString& text, int px) {
  return [text, px](QPainter& p, const QRectF& r, QColor c) {
    p.setPen(c);
    p.setFont(Font(px));
    p.drawText(r, Qt::AlignCenter, text);
  };
}

// Playback symbols drawn as shapes: 'P' play, 'R' reverse, 'S' stop, 'H'
// pause, 'F' first, 'L' last, '<' previous picture, '>' next picture.
Glyph Transport(char kind) {
  // Each symbol is laid out around the middle m of the rectangle in fixed pixels, so it does not
  // grow with the button. A kind without a case draws nothing.
  return [kind](QPainter& p, const QRectF& r, QColor c) {
    const QPointF m = r.center();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    switch (kind) {
      case 'P': p.drawPolygon(Triangle(m + QPointF(5, 0), 9, 11, true)); break;
      case 'R': p.drawPolygon(Triangle(m - QPointF(5, 0), 9, 11, false)); break;
      case 'S': p.drawRect(QRectF(m.x() - 4.5, m.y() - 4.5, 9, 9)); break;
      case 'H':
        p.drawRect(QRectF(m.x() - 5, m.y() - 5, 3.5, 10));
        p.drawRect(QRectF(m.x() + 1.5, m.y() - 5, 3.5, 10));
        break;
      // The bar covers m.x - 7 to m.x - 5. The first triangle runs from its tip at m.x - 5 to m.x
      // + 1, where the second has its tip, and that one ends at m.x + 7, so the symbol is 14 wide
      // and centred. 'L' is its mirror image.
      case 'F':
        p.drawRect(QRectF(m.x() - 7, m.y() - 5, 2, 10));
        p.drawPolygon(Triangle(m - QPointF(5, 0), 6, 10, false));
        p.drawPolygon(Triangle(m + QPointF(1, 0), 6, 10, false));
        break;
      case 'L':
        p.drawRect(QRectF(m.x() + 5, m.y() - 5, 2, 10));
        p.drawPolygon(Triangle(m + QPointF(5, 0), 6, 10, true));
        p.drawPolygon(Triangle(m - QPointF(1, 0), 6, 10, true));
        break;
      case '<':
        p.drawRect(QRectF(m.x() + 2.5, m.y() - 5, 2, 10));
        p.drawPolygon(Triangle(m - QPointF(4, 0), 7, 10, false));
        break;
      case '>':
        p.drawRect(QRectF(m.x() - 4.5, m.y() - 5, 2, 10));
        p.drawPolygon(Triangle(m + QPointF(4, 0), 7, 10, true));
        break;
    }
  };
}

// Panes of the layout buttons: n x n small squares.
Glyph Panes(int n) {
  return [n](QPainter& p, const QRectF& r, QColor c) {
    const QRectF box(r.center().x() - 7, r.center().y() - 7, 14, 14);
    p.setPen(QPen(c, 1));
    p.setBrush(Qt::NoBrush);
    // The 14 pixel box is shared out among the panes, so the symbol keeps its size: n = 2 gives
    // panes of 7, n = 4 gives 3.5. n must not be 0.
    const qreal step = box.width() / n;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) p.drawRect(QRectF(box.left() + i * step, box.top() + j * step, step, step));
  };
}

// A small printer: paper over a body.
Glyph Printer() {
  return [](QPainter& p, const QRectF& r, QColor c) {
    const QPointF m = r.center();
    p.setPen(QPen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(m.x() - 4, m.y() - 7, 8, 5));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(m.x() - 7, m.y() - 2, 14, 6), 1.5, 1.5);
    // The lower sheet starts at m.y + 3, one above the body's lower edge at m.y + 4, so the two
    // join without a gap. It is drawn hollow, or it would look like more of the body.
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(m.x() - 4, m.y() + 3, 8, 4));
  };
}

// The symbol of one button and the base colour handed to the round face beneath it.
struct ButtonArt {
  Glyph glyph;
  QColor base;
};

// What each layout record's button shows.
std::map<int, ButtonArt> ButtonArts() {
  // The keys are layout record numbers, and MakeButtons asks the layout for each of them. An entry
  // must not be left without a glyph, because calling an empty std::function throws.
  const QColor plain = kPanelLight, play(36, 96, 60), type(40, 70, 110), backup(110, 80, 30);
  std::map<int, ButtonArt> a;
  a[0] = {Text("\u21B6", 15), plain};   // undo
  a[1] = {Text("\u25C6", 12), plain};   // sharpen
  a[2] = {Text("\u25CF", 12), plain};   // soften
  a[3] = {Text("\u25D0", 14), plain};   // contrast
  a[4] = {Text("\u263C", 15), plain};   // brightness
  a[5] = {Text("1:1", 9), plain};       // default size
  a[6] = {Text("+", 16), plain};        // zoom in
  a[7] = {Text("\u2212", 16), plain};   // zoom out
  a[8] = {Text("\u21A9", 14), plain};   // back
  a[9] = {Transport('R'), play};
  a[10] = {Transport('S'), play};
  a[11] = {Transport('P'), play};
  a[12] = {Transport('<'), play};
  a[13] = {Transport('H'), play};
  a[14] = {Transport('>'), play};
  a[15] = {Transport('F'), play};
  a[16] = {Text("\u2B07", 13), plain};  // save
  a[17] = {Transport('L'), play};
  a[18] = {Printer(), plain};
  // Records 19 to 22 get 1, 2, 3 and 4 panes a side, that is 1, 4, 9 and 16 squares.
  for (int k = 0; k < 4; ++k) a[19 + k] = {Panes(k + 1), plain};
  a[24] = {Text("\u25C0", 11), plain};  // previous month
  a[25] = {Text("\u25B6", 11), plain};  // next month
  a[26] = {Text("A+V", 8), plain};
  a[27] = {Text("IMG", 8), plain};
  a[28] = {Text("\u266A", 14), plain};
  a[29] = {Text("WM", 9), plain};       // watermark
  a[30] = {Text("\u2B07", 13), plain};  // still-image dialog: save, print, close
  a[31] = {Printer(), plain};
  a[32] = {Text("\u2715", 12), plain};
  // These copies need entries 0, 1 and 2 to be filled already: reading a missing key with [] would
  // quietly add an entry with an empty glyph.
  a[33] = a[0];
  a[34] = a[1];
  a[35] = a[2];
  const char* types[5] = {"AL", "SE", "MO", "AU", "MA"};
  for (int t = 0; t < 5; ++t) a[36 + t] = {Text(types[t], 9), type};
  a[41] = {Text("ALL", 8), type};
  a[42] = {Text("IMG", 8), backup};
  a[43] = {Text("ALL", 8), backup};
  a[44] = {Text("AVI", 8), backup};
  return a;
}

// The round face gets an empty label and the glyph is drawn over it, because symbols such as those
// of Transport are shapes and not text. State 3 dims the glyph; in states 0, 1 and 2 the glyph is
// the same and the state goes to RoundFace alone.
void SaveButton(const fs::path& res, int id, int size, const ButtonArt& art, int state) {
  Save(Keyed(size, size,
             [&](QPainter& p, const QRectF& r) {
               RoundFace(p, r, state, art.base, "", 8);
               art.glyph(p, r.adjusted(1, 1, -1, -1), state == 3 ? kMuted : kText);
             }),
       res / (std::to_string(id) + ".bmp"));
}

// Each picture number is written once, and the first claim decides how it looks. The map runs by
// rising record number, so the lower record wins; within a record the order is normal, pressed,
// focused, disabled. If disabled has the same number as pressed, the picture shows the pressed
// face.
void MakeButtons(const fs::path& res) {
  const auto arts = ButtonArts();
  std::set<int> done;
  for (const auto& [record, art] : arts) {
    SkinLayoutRecord r;
    // A record the layout does not know is passed over; r has no starting values, so it must not
    // be read when this call fails.
    if (!CSkinLayout::GetButtonLayout(record, &r)) continue;
    const int size = r.regionRight;  // 28, or 50 for OK
    const std::pair<int, int> faces[] = {{r.normal, 0}, {r.pressed, 2}, {r.focused, 1}, {r.disabled, 3}};
    // Number 0 is skipped. insert().second is true just for a number not met before, so testing
    // and marking are one step.
    for (const auto& [id, state] : faces)
      if (id != 0 && done.insert(id).second) SaveButton(res, id, size, art, state);
  }
  // OK: a large round close button.
  const ButtonArt ok{Text("OK", 16), QColor(150, 36, 36)};
  // These two numbers are given directly and do not pass through the done set.
  SaveButton(res, 143, 50, ok, 0);
  SaveButton(res, 144, 50, ok, 2);
}

// ---- Indicators, icon, cursors ------------------------------------------------

void MakeIndicators(const fs::path& res) {
  // Copied as they are: they carry the column's colour.
  const char* letters[5] = {"S", "E", "M", "A", "R"};
  // Letters, colours and kPlaces are matched by index, so kPlaces must not have more than five
  // entries, or the loop would read past both arrays.
  const QColor colours[5] = {kAccent, kAmber, kRed, kGreen, QColor(200, 120, 230)};
  for (size_t i = 0; i < dvr::ui::CSkinBitmapSet::kPlaces.size(); ++i) {
    const auto& place = dvr::ui::CSkinBitmapSet::kPlaces[i];
    for (int on : {0, 1}) {
      QImage img(20, 20, QImage::Format_RGB32);
      // The corners outside the rounded square keep this colour. SearchSkin fills the window with
      // the same constant from x = 744 on, so they blend in there.
      img.fill(kSearchColumn);
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor(10, 10, 12), 1));
      p.setBrush(on ? colours[i] : QColor(58, 62, 72));
      p.drawRoundedRect(QRectF(1.5, 1.5, 17, 17), 4, 4);
      p.setPen(on ? Qt::black : kMuted);
      p.setFont(Font(11));
      p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, letters[i]);
      // Ends the painting while p is still in scope, so that the image is finished before it is
      // saved.
      p.end();
      Save(img, res / (std::to_string(on ? place.on : place.off) + ".bmp"));
    }
  }
}

void MakeIcon(const fs::path& res) {
  Save(Keyed(32, 32,
             [](QPainter& p, const QRectF&) {
               p.setPen(QPen(QColor(10, 10, 12), 1));
               p.setBrush(kAccent);
               p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
               p.setPen(QPen(kText, 3, Qt::SolidLine, Qt::RoundCap));
               p.setBrush(Qt::NoBrush);
               p.drawEllipse(QRectF(8, 7, 12, 12));
               // The handle starts at (18, 17), about 5.7 from the ring's centre (14, 13). The
               // ring has radius 6 and a pen 3 wide, so the two strokes meet without a gap.
               p.drawLine(QPointF(18, 17), QPointF(25, 24));
             }),
       res / "110.bmp");
}

// Hand cursors over the picture: open (313) and gripping (314).
void MakeCursors(const fs::path& res) {
  for (int id : {313, 314}) {
    const bool closed = id == 314;
    Save(Keyed(32, 32,
               [closed](QPainter& p, const QRectF&) {
                 p.setPen(QPen(Qt::black, 1.2));
                 p.setBrush(Qt::white);
                 QPainterPath hand;
                 hand.addRoundedRect(QRectF(9, 14, 15, 12), 4, 4);
                 const int fingers = 4;
                 for (int f = 0; f < fingers; ++f) {
                   // The fingers start at 9.5, 13.1, 16.7 and 20.3, and the last ends at 23.5,
                   // inside the palm's 9 to 24. The palm begins at y = 14; open fingers run from 5
                   // to 16 and closed ones from 11 to 17, so both reach into it.
                   const qreal x = 9.5 + f * 3.6;
                   hand.addRoundedRect(QRectF(x, closed ? 11 : 5, 3.2, closed ? 6 : 11), 1.5, 1.5);
                 }
                 hand.addRoundedRect(QRectF(5, closed ? 16 : 14, 6, 3.2), 1.5, 1.5);
                 p.drawPath(hand.simplified());
               }),
         res / (std::to_string(id) + ".bmp"));
  }
}

// ---- The window skin ----------------------------------------------------------

void Caption(QPainter& p, int x, int y, int w, const QString& text) {
  Label(p, QRect(x, y, w, 14), text, 10, kMuted, Qt::AlignLeft | Qt::AlignVCenter, true);
}

QImage SearchSkin() {
  QImage img(1024, 768, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 768);
  g.setColorAt(0, kPanelLight);
  g.setColorAt(1, kPanel);
  p.fillRect(img.rect(), g);
  p.fillRect(QRect(744, 0, 280, 768), kSearchColumn);
  p.setPen(kEdge);
  p.drawLine(743, 0, 743, 767);

  // Calendar and picture area, with the weekday names over the day cells.
  Well(p, QRect(18, 18, 724, 580));
  p.fillRect(QRect(20, 50, 720, 26), kPanelLight);
  const char* days[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
  // Seven columns of 102 from x = 23 end at 737, inside the strip that ends at 740.
  for (int d = 0; d < 7; ++d)
    Label(p, QRect(23 + d * 102, 50, 102, 26), days[d], 13, d == 0 ? kRed : d == 6 ? kAccentLight : kText,
          Qt::AlignCenter, true);

  // Grids: seconds, minutes, cameras by hour.
  Caption(p, 20, 618, 66, "SECOND");
  Caption(p, 20, 637, 66, "MINUTE");
  Caption(p, 20, 664, 66, "CAMERA");
  Caption(p, 20, 678, 66, "/ HOUR");
  // Hour 0 is written one 24 pixel cell right of x = 90, at 114, and hour 23 ends at 690. The
  // minute marks count 10 pixels a minute from the same 90, so 60 minutes also end at 690.
  for (int h = 0; h < 24; ++h)
    Label(p, QRect(90 + 24 * (h + 1), 652, 24, 12), QString::number(h), 9, kMuted, Qt::AlignCenter);
  for (int m = 0; m < 60; m += 10)
    Label(p, QRect(90 + 10 * m, 604, 30, 12), QString::number(m), 9, kMuted, Qt::AlignLeft | Qt::AlignVCenter);

  // The right-hand column.
  Label(p, QRect(756, 14, 256, 30), "SEARCH", 22, kText, Qt::AlignLeft | Qt::AlignVCenter, true);
  p.fillRect(QRect(756, 46, 256, 3), kAccent);
  Caption(p, 756, 100, 110, "RECORD TYPE");
  Caption(p, 880, 110, 130, "DATE / TIME");
  Caption(p, 880, 178, 130, "PICTURE");
  Caption(p, 756, 286, 80, "VIEW");
  Caption(p, 898, 286, 110, "PICTURE TOOLS");
  Caption(p, 898, 440, 110, "PLAYBACK");
  Caption(p, 756, 476, 80, "BACKUP");
  Label(p, QRect(756, 490, 80, 28), "Chosen", 11, kText, Qt::AlignRight | Qt::AlignVCenter);
  Label(p, QRect(756, 524, 80, 28), "All", 11, kText, Qt::AlignRight | Qt::AlignVCenter);
  Label(p, QRect(756, 558, 80, 28), "AVI", 11, kText, Qt::AlignRight | Qt::AlignVCenter);
  Caption(p, 744, 620, 120, "SPEED");
  Caption(p, 896, 620, 100, "VOLUME");
  // The five speeds are one string spread out with blanks, so their places depend on the widths in
  // the font.
  Label(p, QRect(744, 654, 120, 12), "\u00BC    \u00BD    1    2    4", 9, kMuted, Qt::AlignCenter);
  Caption(p, 744, 676, 120, "PANES");
  p.end();
  return img;
}

// The still-image dialog: the picture window's frame, the two check boxes'
// names and the names under its three buttons (records 30-32).
QImage StillSkin() {
  QImage img(720, 576, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 576);
  g.setColorAt(0, kPanelLight);
  g.setColorAt(1, kPanel);
  p.fillRect(img.rect(), g);
  Well(p, QRect(6, 6, 708, 484));
  Label(p, QRect(20, 500, 80, 40), "WATERMARK", 12, kText, Qt::AlignLeft | Qt::AlignVCenter, true);
  Label(p, QRect(518, 506, 180, 22), "Insert Water Mark", 11, kText, Qt::AlignLeft | Qt::AlignVCenter);
  Label(p, QRect(518, 536, 180, 22), "Insert Date", 11, kText, Qt::AlignLeft | Qt::AlignVCenter);
  const char* names[3] = {"SAVE", "PRINT", "CLOSE"};
  // The names start at x = 112, 242 and 372, one step of 130 for each button.
  for (int k = 0; k < 3; ++k)
    Caption(p, 122 + 130 * k - 10, 552, 60, names[k]);
  p.end();
  return img;
}

}  // namespace

// The backgrounds go into folder itself, the numbered pictures into res. The steps hand nothing to
// each other.
void MakeSearchArtwork(const fs::path& folder) {
  const fs::path res = folder / "res";
  Save(SearchSkin(), folder / "ENG_SEARCH_WIN.BMP");
  Save(StillSkin(), folder / "ENG_WATERMARK_WIN.BMP");
  MakeButtons(res);
  MakeIndicators(res);
  MakeIcon(res);
  MakeCursors(res);
}

}  // namespace art
