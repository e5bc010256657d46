/*
 * Produces the recorder's artwork folder: numbered button strips and indicators under res, window
 * backgrounds beside it, camera placeholder pictures and the English log texts.
 * MakeRecorderArtwork creates the folders first and then runs the painters one after another; they
 * share no changing state and meet only through the files they write. Button positions and sizes
 * come partly from the program's own layout records, so captions and frames painted on a
 * background land where the button will lie. The numeric file names and the fixed coordinates have
 * to agree with the program that loads the pictures.
 */
#include "recorder_art.h"

#include <QPainterPath>
#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "art_painter.h"
#include "ptz_art.h"
#include "windows/button_layout.h"
#include "windows/color_adjust_dlg.h"
#include "windows/main_layout.h"

namespace art {

namespace fs = std::filesystem;
using dvr::console::ButtonLayoutRecord;
using dvr::console::CButtonLayout;
using namespace theme;

namespace {

// Gives a button's place in its own window, which the skins below use to paint captions and frames
// around it.
QRect RecordRect(int n) {
  const ButtonLayoutRecord& r = CButtonLayout::Record(n);
  return QRect(r.x, r.y, r.width, r.height);
}

// ---- Button strips ---------------------------------------------------------

void SaveStrip(const fs::path& res, int id, int w, int h, const FaceFn& face) {
  Save(Strip(w, h, face), res / (std::to_string(id) + ".bmp"));
}

// Layout cells of each division kind on a 4 x 4 grid: {col, row, span}.
struct Cell {
  // A positive span counts quarters of the drawing area. Two values switch to a grid of thirds
  // instead: 0 is a single third at column c and row r, and -2 is a block of two by two thirds in
  // the top left corner.
  int c, r, s;
};
// Lists the panes to outline for one division kind. A kind without a case gives an empty list, and
// DivisionFace then draws a bare pill.
std::vector<Cell> DivisionCells(int kind) {
  std::vector<Cell> cells;
  // Adds n by n squares of the given span, row by row; n times span must be 4 to fill the area.
  // grid(2, 2) gives corners (0,0), (2,0), (0,2) and (2,2).
  auto grid = [&](int n, int span) {
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) cells.push_back({c * span, r * span, span});
  };
  switch (kind) {
    case 0: cells.push_back({0, 0, 4}); break;
    case 1: grid(2, 2); break;
    case 2:  // 9 panes: drawn on a 3 x 3 grid, marked by span 0
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) cells.push_back({c, r, 0});
      break;
    case 3: grid(4, 1); break;
    case 4:  // 6: one 3 x 3 (drawn as a 3-grid big) + 5
      // Keeps only the right column and the bottom row of the thirds: (2,0), (2,1), (0,2), (1,2)
      // and (2,2), which is five panes around the big one.
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
          if (r == 2 || c == 2) cells.push_back({c, r, 0});
      cells.push_back({0, 0, -2});
      break;
    case 5:  // 7: three big + four small
      // Three quadrants stay whole and the fourth is split in four: 3 * 4 + 4 = 16 grid cells, so
      // the area is filled without overlap.
      cells = {{0, 0, 2}, {2, 0, 2}, {0, 2, 2}, {2, 2, 1}, {3, 2, 1}, {2, 3, 1}, {3, 3, 1}};
      break;
    case 6:  // 8: one 3 x 3 big + 7
      cells.push_back({0, 0, 3});
      // The right column takes all four rows, corner included, so the bottom row below needs only
      // three more.
      for (int i = 0; i < 4; ++i) cells.push_back({3, i, 1});
      for (int i = 0; i < 3; ++i) cells.push_back({i, 3, 1});
      break;
    case 7:  // 10: two big + eight small
      cells = {{0, 0, 2}, {2, 0, 2}};
      for (int r = 2; r < 4; ++r)
        for (int c = 0; c < 4; ++c) cells.push_back({c, r, 1});
      break;
    case 8:  // 13: one big in the middle + twelve
      cells.push_back({1, 1, 2});
      // Walks the whole grid and skips the middle two by two cells, which the big pane already
      // covers; 16 - 4 leaves the twelve.
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
          if (!(r >= 1 && r <= 2 && c >= 1 && c <= 2)) cells.push_back({c, r, 1});
      break;
  }
  return cells;
}

void DivisionFace(QPainter& p, const QRectF& r, int state, int kind) {
  PillFace(p, r, state, kPanelLight, "", 8);
  // In a 24 x 24 button this leaves 14 x 14, so a third is about 4.7 pixels and a quarter is 3.5.
  QRectF area = r.adjusted(5, 5, -5, -5);
  p.setPen(QPen(state == 3 ? kMuted : kText, 1));
  p.setBrush(Qt::NoBrush);
  for (const Cell& cell : DivisionCells(kind)) {
    QRectF box;
    if (cell.s == 0) {
      double u = area.width() / 3;
      box = QRectF(area.left() + cell.c * u, area.top() + cell.r * u, u, u);
    } else if (cell.s == -2) {
      double u = area.width() / 3;
      box = QRectF(area.left(), area.top(), 2 * u, 2 * u);
    } else {
      double u = area.width() / 4;
      box = QRectF(area.left() + cell.c * u, area.top() + cell.r * u, cell.s * u, cell.s * u);
    }
    p.drawRect(box);
  }
}

// Draws a round lamp. The highlight sits 2 pixels up and left of the centre, which makes the disc
// look domed. When the lamp is off the two greys replace the colour, so c has no effect.
void Led(QPainter& p, const QRectF& r, QColor c, bool on) {
  QRadialGradient g(r.center() - QPointF(2, 2), r.width() / 2);
  g.setColorAt(0, on ? c.lighter(170) : QColor(90, 96, 108));
  g.setColorAt(1, on ? c.darker(110) : QColor(38, 42, 50));
  p.setPen(QPen(QColor(10, 10, 12), 1));
  p.setBrush(g);
  p.drawEllipse(r.adjusted(2, 2, -2, -2));
}

void MakeButtons(const fs::path& res) {
  // Main window.
  SaveStrip(res, 792, 24, 24, [](QPainter& p, const QRectF& r, int s) { RoundFace(p, r, s, kPanelLight, "\u266A", 13); });
  SaveStrip(res, 761, 50, 50, [](QPainter& p, const QRectF& r, int s) {
    RoundFace(p, r, s, QColor(150, 36, 36), "", 10);
    // In the 50 x 50 button this is a 20 x 20 ring from y 12 to 32. The word below takes y 33 to
    // 44, so the deeper bottom inset is what keeps the two apart.
    QRectF c = r.adjusted(15, 12, -15, -18);
    p.setPen(QPen(s == 3 ? kMuted : kText, 2.2, Qt::SolidLine, Qt::RoundCap));
    // Same arc as the PTZ window's power sign: 300 degrees from 120, open for 60 degrees at the
    // top.
    p.drawArc(c, 120 * 16, 300 * 16);
    p.drawLine(QPointF(c.center().x(), c.top() - 3), QPointF(c.center().x(), c.center().y()));
    p.setFont(Font(9));
    p.drawText(QRectF(r.left(), r.bottom() - 17, r.width(), 11), Qt::AlignCenter, "EXIT");
  });
  const std::map<int, const char*> functions = {
      {753, "COLOR"}, {755, "SETUP"}, {754, "SEARCH"}, {751, "BACK\nUP"}, {752, "VIEWER"}};
  // The strips are keyed by id alone, so the map's sorted order does not matter; a new function
  // button needs only another pair above.
  for (const auto& [id, text] : functions) {
    QString label = QString::fromUtf8(text);
    SaveStrip(res, id, 40, 32, [label](QPainter& p, const QRectF& r, int s) { PillFace(p, r, s, kPanelLight, label, 8); });
  }
  SaveStrip(res, 740, 32, 12, [](QPainter& p, const QRectF& r, int s) { PillFace(p, r, s, kPanelLight, "\u25B8", 9); });
  // Indexed by camera number less one. The run from 724 to 739 breaks once: camera 13 uses 747,
  // because 736 is the alarm output lamp written by MakeIndicators.
  const int cameraIds[16] = {724, 725, 726, 727, 728, 729, 730, 731, 732, 733, 734, 735, 747, 737, 738, 739};
  for (int k = 0; k < 16; ++k) {
    QString label = QString::number(k + 1);
    SaveStrip(res, cameraIds[k], 24, 24,
              [label](QPainter& p, const QRectF& r, int s) { PillFace(p, r, s, kPanelLight, label, 11); });
  }
  const int divisionIds[9] = {782, 772, 793, 785, 786, 787, 788, 789, 790};
  for (int k = 0; k < 9; ++k) {
    // The picture follows the kind the program assigns to button k, so the ids above must stay in
    // the same order as that table. If the table is reordered, the faces change with it.
    int kind = dvr::console::kDivisionKindOfButton[k];
    SaveStrip(res, divisionIds[k], 24, 24, [kind](QPainter& p, const QRectF& r, int s) { DivisionFace(p, r, s, kind); });
  }
  SaveStrip(res, 791, 24, 24, [](QPainter& p, const QRectF& r, int s) { PillFace(p, r, s, kPanelLight, "\u21BB", 14); });

  // PTZ window (record 37's picture is also the manual record window's).
  for (const PtzPicture& picture : PtzPictures())
    Save(PtzStrip(picture), res / (std::to_string(CButtonLayout::Record(picture.control).bitmap) + ".bmp"));

  // Console windows.
  SaveStrip(res, 771, 42, 26, [](QPainter& p, const QRectF& r, int s) { PillFace(p, r.adjusted(1, 2, -1, -2), s, kPanelLight, "OK", 11); });
  // The inset leaves one pixel at the sides and two above and below, a 40 x 22 pill in the 42 x 26
  // cell, as on the OK and Close strips.
  SaveStrip(res, 757, 42, 26, [](QPainter& p, const QRectF& r, int s) { PillFace(p, r.adjusted(1, 2, -1, -2), s, kPanelLight, "Cancel", 10); });
  SaveStrip(res, 748, 42, 26, [](QPainter& p, const QRectF& r, int s) { PillFace(p, r.adjusted(1, 2, -1, -2), s, kPanelLight, "Close", 10); });
  // Choice buttons: the chosen one is shown disabled, which reads as selected.
  SaveStrip(res, 756, 16, 16, [](QPainter& p, const QRectF& r, int s) {
    QRectF c = r.adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(s == 1 ? kAccentLight : kText, 1.4));
    p.setBrush(kScreen);
    p.drawEllipse(c);
    // Pressed and disabled both carry the dot. The ring is 13 across here, and the inset of 3.5
    // leaves a dot of 6.
    if (s == 2 || s == 3) {
      p.setPen(Qt::NoPen);
      p.setBrush(kAccentLight);
      p.drawEllipse(c.adjusted(3.5, 3.5, -3.5, -3.5));
    }
  });
  // 798 serves OK, Cancel, Add, Delete, ...: a neutral button, its caption is on the skin.
  SaveStrip(res, 798, 28, 28, [](QPainter& p, const QRectF& r, int s) { RoundFace(p, r, s, QColor(40, 88, 130), "\u203A", 16); });
  SaveStrip(res, 797, 28, 28, [](QPainter& p, const QRectF& r, int s) { RoundFace(p, r, s, QColor(120, 40, 40), "\u2715", 13); });
  SaveStrip(res, 801, 28, 28, [](QPainter& p, const QRectF& r, int s) { RoundFace(p, r, s, kPanelLight, "\u25C0", 11); });
  SaveStrip(res, 800, 28, 28, [](QPainter& p, const QRectF& r, int s) { RoundFace(p, r, s, kPanelLight, "\u25B6", 11); });
  SaveStrip(res, 799, 28, 28, [](QPainter& p, const QRectF& r, int s) { RoundFace(p, r, s, kPanelLight, "\u21BA", 13); });
}

// ---- Indicators and event icons -------------------------------------------

void MakeIndicators(const fs::path& res) {
  // Indicators are copied as they are, so they carry the column's colour.
  auto led = [&](int id, QColor c, bool on) {
    QImage img(20, 20, QImage::Format_RGB32);
    // The same flat colour that MainSkin gives its right column; if only one of them changes, a
    // square shows around each lamp.
    img.fill(kColumn);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Led(p, QRectF(0, 0, 20, 20), c, on);
    p.end();
    Save(img, res / (std::to_string(id) + ".bmp"));
  };
  // Thirteen files with the same lit picture; both ends of the range are included.
  for (int id = 200; id <= 212; ++id) led(id, kAccent, true);
  led(736, kRed, true);    // alarm output
  led(759, kGreen, true);  // network server
  led(750, kAmber, true);  // disk writing
  led(573, kAmber, true);  // disk writing, Portuguese skin
  // Drawn off, so it comes out in the fixed greys of Led whatever colour is passed.
  led(749, kMuted, false);

  // Event icons of the live view, 28 x 28 with the mark in the top-left 24 x 24.
  const std::map<int, std::pair<const char*, QColor>> icons = {
      {745, {"S", kAmber}}, {741, {"M", kRed}}, {746, {"A", kAccent}},
      {744, {"R", kGreen}}, {742, {"H", kAccentLight}}, {743, {"E", kRed}}};
  for (const auto& [id, icon] : icons) {
    QString text = icon.first;
    QColor colour = icon.second;
    Save(Keyed(28, 28, [&](QPainter& p, const QRectF&) {
           // The one pixel outline straddles the box edge, which runs from 1 to 23, so the mark
           // stays within its 24 x 24 corner.
           QRectF box(1, 1, 22, 22);
           p.setPen(QPen(Qt::black, 1));
           p.setBrush(colour);
           p.drawRoundedRect(box, 4, 4);
           p.setPen(Qt::black);
           p.setFont(Font(14));
           p.drawText(box, Qt::AlignCenter, text);
         }),
         res / (std::to_string(id) + ".bmp"));
  }
}

// ---- Window backgrounds ----------------------------------------------------

void CaptionUnder(QPainter& p, int record, const QString& text) {
  // The bottom of a QRect is its last row, not the one after it: a button at y 10 and 28 high ends
  // at 37, the caption starts at 40 and two rows stay clear. The box is 80 wide and centred on the
  // button.
  QRect r = RecordRect(record);
  Label(p, QRect(r.center().x() - 40, r.bottom() + 3, 80, 14), text, 10, kMuted, Qt::AlignCenter);
}

// Paints the main window's background in three variants. With usb the live view is 100 pixels
// taller and the column's lower captions differ; four only matters without usb, where it makes
// room for one more caption in the bottom bar.
QImage MainSkin(bool usb, bool four) {
  using dvr::console::kMainHeight;
  using dvr::console::kMainWidth;
  QImage img(kMainWidth, kMainHeight, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, kMainHeight);
  g.setColorAt(0, kPanelLight);
  g.setColorAt(1, kPanel);
  // A new QImage holds undefined pixels, so this fill has to cover the whole picture before
  // anything else is drawn.
  p.fillRect(img.rect(), g);

  // Live view area (normal layout: 840 wide at 20, 20).
  int liveH = usb ? 730 : 630;
  // The frame reaches 4 pixels past the live area on each side: 840 + 8 wide, starting at 16
  // instead of 20.
  Well(p, QRect(16, 16, 848, liveH + 8));
  p.fillRect(QRect(20, 20, 840, liveH), kScreen);
  Label(p, QRect(20, 20, 840, liveH), "LIVE", 40, QColor(30, 34, 42), Qt::AlignCenter);

  // Right column.
  p.fillRect(QRect(868, 0, 156, 676), kColumn);
  // The captions and wells of the column lie on the flat fill just painted and would vanish if
  // they were drawn before it.
  Label(p, QRect(872, 6, 36, 22), "Ver.", 11, kMuted, Qt::AlignLeft | Qt::AlignVCenter);
  Well(p, QRect(908, 5, 76, 24));
  Well(p, QRect(877, 35, 136, 74));
  Label(p, QRect(872, 114, 140, 18), "DATE / TIME", 10, kMuted, Qt::AlignCenter, true);
  Well(p, QRect(876, 135, 136, 48));
  p.fillRect(QRect(878, 137, 132, 45), Qt::black);
  // Indicators and their names.
  const char* names[3] = {"ALARM", "NET", "DISK"};
  for (int i = 0; i < 3; ++i) {
    // The names sit at a pitch of 26, at x 909, 935 and 961. A box 32 wide that starts 6 to the
    // left has its middle at x + 10, the middle of a 20 pixel lamp placed at x.
    int x = 909 + 26 * i;
    Label(p, QRect(x - 6, 204, 32, 12), names[i], 8, kMuted, Qt::AlignCenter);
  }
  // Event log.
  Label(p, QRect(874, 204, 30, 12), "LOG", 8, kMuted, Qt::AlignLeft | Qt::AlignVCenter, true);
  Well(p, QRect(872, 216, 146, 234));
  // Side panel (manual record or PTZ).
  Well(p, QRect(869, 462, 153, 130));
  // Sound and storage.
  if (usb) {
    Label(p, QRect(872, 568, 140, 14), "VOLUME", 9, kMuted, Qt::AlignLeft | Qt::AlignVCenter, true);
    Label(p, QRect(880, 610, 128, 14), "STORAGE USED", 9, kMuted, Qt::AlignLeft | Qt::AlignVCenter, true);
    Well(p, QRect(878, 624, 132, 28));
    // Sound, minimise and connection list share one picture: named here.
    const char* names[3] = {"SND", "MIN", "IP"};
    for (int k = 0; k < 3; ++k) Label(p, QRect(874 + 30 * k, 681, 36, 12), names[k], 8, kMuted, Qt::AlignCenter, true);
  } else {
    Label(p, QRect(872, 646, 42, 24), "DISK", 10, kMuted, Qt::AlignLeft | Qt::AlignVCenter, true);
    Well(p, QRect(914, 644, 84, 28));
  }

  if (!usb) {
    // Bottom bar: layouts, cameras, functions.
    Label(p, QRect(40, 672, 260, 16), "LAYOUT", 10, kMuted, Qt::AlignLeft | Qt::AlignVCenter, true);
    Label(p, QRect(318, 672, 60, 16), "SEQ", 10, kMuted, Qt::AlignCenter, true);
    // With four the caption moves from 396 to 456, clear of the "4 CH" text, which takes 396 to
    // 452.
    Label(p, QRect(396 + (four ? 60 : 0), 672, 200, 16), "CAMERA", 10, kMuted, Qt::AlignLeft | Qt::AlignVCenter, true);
    Label(p, QRect(660, 662, 210, 16), "FUNCTION", 10, kMuted, Qt::AlignLeft | Qt::AlignVCenter, true);
    Label(p, QRect(636, 728, 60, 16), "IP LIST", 9, kMuted, Qt::AlignRight | Qt::AlignVCenter, true);
    Label(p, QRect(736, 728, 50, 16), "USERS", 9, kMuted, Qt::AlignRight | Qt::AlignVCenter, true);
    if (four) Label(p, QRect(396, 698, 56, 24), "4 CH", 10, kMuted, Qt::AlignCenter, true);
  } else {
    Label(p, QRect(660, 662, 210, 16), "FUNCTION", 10, kMuted, Qt::AlignLeft | Qt::AlignVCenter, true);
    Label(p, QRect(736, 728, 50, 16), "USERS", 9, kMuted, Qt::AlignRight | Qt::AlignVCenter, true);
  }
  return img;
}

QImage LoginSkin() {
  QImage img = Panel(280, 208, "Administrator login");
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Label(p, QRect(20, 34, 240, 30), "Enter the ID and password\nof an administrator.", 11, kMuted,
        Qt::AlignLeft | Qt::AlignVCenter);
  Label(p, QRect(30, 78, 100, 18), "ID", 12);
  Label(p, QRect(30, 106, 100, 18), "Password", 12);
  // The button strip 798 carries no word of its own, so its meaning has to be painted here. The
  // place comes from the layout record and follows the button if it moves.
  CaptionUnder(p, dvr::console::layout::kLoginOk, "OK");
  CaptionUnder(p, dvr::console::layout::kLoginCancel, "Cancel");
  return img;
}

QImage SecuritySkin() {
  QImage img = Panel(300, 112, "Security");
  QPainter p(&img);
  Label(p, QRect(20, 30, 90, 20), "ID", 12);
  Label(p, QRect(20, 62, 90, 20), "Password", 12);
  Label(p, QRect(20, 88, 220, 18), "Locked: enter an administrator's ID", 9, kMuted);
  return img;
}

QImage ShutdownSkin() {
  QImage img = Panel(300, 112, "");
  QPainter p(&img);
  // The title is empty, so this thin accent line is painted here across the top, inside a one
  // pixel border.
  p.fillRect(QRect(1, 1, 298, 3), kAccent);
  Label(p, QRect(48, 20, 88, 16), "Restart PC", 11);
  Label(p, QRect(48, 48, 102, 16), "Shut down PC", 11);
  Label(p, QRect(48, 75, 78, 17), "Exit program", 11);
  Label(p, QRect(160, 92, 130, 16), "Choose, then OK", 9, kMuted, Qt::AlignRight | Qt::AlignVCenter);
  return img;
}

QImage UserListSkin() {
  QImage img = Panel(280, 280, "Users");
  QPainter p(&img);
  using namespace dvr::console::layout;
  CaptionUnder(p, kUserAdd, "Add");
  CaptionUnder(p, kUserDelete, "Delete");
  CaptionUnder(p, kUserModify, "Modify");
  CaptionUnder(p, kUserExit, "Exit");
  return img;
}

QImage UserEditSkin() {
  QImage img = Panel(280, 280, "User account");
  QPainter p(&img);
  Label(p, QRect(20, 40, 240, 30), "Administrators can enter the setup\nand unlock the console.", 10, kMuted);
  const char* labels[4] = {"User ID", "Password", "Confirm", "Name"};
  // Rows are 28 pixels apart, at y 86, 114, 142 and 170, and the array order is the order down the
  // window.
  for (int i = 0; i < 4; ++i) Label(p, QRect(30, 86 + 28 * i, 100, 18), labels[i], 12);
  CaptionUnder(p, dvr::console::layout::kUserEditOk, "OK");
  CaptionUnder(p, dvr::console::layout::kUserEditCancel, "Cancel");
  return img;
}

QImage ConnectListSkin() {
  QImage img = Panel(280, 280, "Connected viewers");
  QPainter p(&img);
  Well(p, QRect(22, 46, 236, 20));
  CaptionUnder(p, dvr::console::layout::kConnectListExit, "Exit");
  return img;
}

QImage ColourAdjustSkin() {
  using dvr::console::CColorAdjustDlg;
  QImage img = Panel(CColorAdjustDlg::kWidth, CColorAdjustDlg::kHeight, "TV-out colour adjust");
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Label(p, QRect(150, 23, 70, 20), "CAMERA", 11, kMuted, Qt::AlignRight | Qt::AlignVCenter, true);
  // Matched to kColourSliders by index, and the loop runs over the sliders, so a sixth slider
  // needs a sixth label or the read goes past the end.
  const char* labels[5] = {"BRIGHTNESS", "CONTRAST", "HUE", "SAT-V", "SAT-U"};  // in slider order
  for (size_t i = 0; i < dvr::console::kColourSliders.size(); ++i) {
    const auto& s = dvr::console::kColourSliders[i];
    // The label runs from x 24 to 10 pixels short of the slider: for a slider at x 150 the width
    // is 116 and it ends at 140.
    Label(p, QRect(24, s.y - 3, s.x - 34, 18), labels[i], 11, kText, Qt::AlignLeft | Qt::AlignVCenter, true);
    Well(p, QRect(s.x - 4, s.y - 4, dvr::console::kColourSliderWidth + 8, dvr::console::kColourSliderHeight + 8));
  }
  return img;
}

QImage ManualRecordSkin() {
  QImage img(150, 126, QImage::Format_RGB32);
  QPainter p(&img);
  // Filled with the main column's colour, and at 150 x 126 it fits inside the 153 x 130 side panel
  // frame that MainSkin paints.
  p.fillRect(img.rect(), kColumn);
  Label(p, QRect(0, 8, 150, 18), "MANUAL", 12, kText, Qt::AlignCenter, true);
  QRect b = RecordRect(dvr::console::layout::kManualRecord);
  p.setPen(kEdge);
  // An outline's far edges are drawn one pixel beyond the rectangle, so the right and bottom
  // offsets are one less than the left and top. The gap comes out even: 5 pixels at the sides, 4
  // above and below.
  p.drawRoundedRect(b.adjusted(-6, -5, 5, 4), 4, 4);
  Label(p, QRect(0, 66, 150, 16), "RECORD", 11, kMuted, Qt::AlignCenter, true);
  Label(p, QRect(0, 90, 150, 28), "press to record\nall cameras", 9, kMuted, Qt::AlignCenter);
  return img;
}

QImage Logo() {
  QImage img(132, 70, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(img.rect(), Qt::black);
  p.setPen(QPen(kAccent, 2));
  p.drawEllipse(QRectF(10, 17, 36, 36));
  // Set only after the outer circle, which therefore stays a hollow ring. The disc shares its
  // centre, (28, 35).
  p.setBrush(kAccent);
  p.drawEllipse(QRectF(21, 28, 14, 14));
  Label(p, QRect(52, 12, 76, 28), "DVR", 22, kText, Qt::AlignLeft | Qt::AlignVCenter, true);
  Label(p, QRect(52, 40, 78, 16), "video recorder", 9, kMuted, Qt::AlignLeft | Qt::AlignVCenter);
  return img;
}

// Writes the log texts as patterns: the stream does no formatting, so %d reaches the file as it
// stands. A line's position is its log code, so inserting one in the middle shifts the codes after
// it.
void WriteLogTexts(const fs::path& folder) {
  // One line per log code; %d takes the camera or value.
  const char* lines[15] = {
      " Sensor event - camera %d",        " Motion event - camera %d",
      " Audio event - camera %d",         " Event - camera %d",
      " Manual recording on",             " Manual recording off",
      " Scheduled recording on - camera %d", " Scheduled recording off - camera %d",
      " Recorder started",                " Recorder stopped",
      " Recorder stopped - system shut down", " Recorder stopped - system restart",
      " Video loss - camera %d",          " Video back - camera %d",
      " Low disk space for audio (%d)",
  };
  // Binary mode keeps the line ends as written; in text mode Windows would turn each "\r\n" into
  // "\r\r\n". An existing file is replaced.
  std::ofstream out(folder / "ENG_LOG_MAIN.TXT", std::ios::binary | std::ios::trunc);
  for (const char* line : lines) out << line << "\r\n";
  // A stream that failed to open ignores the writes and stays failed, so this one test covers the
  // opening as well as the writing.
  if (!out) {
    std::fprintf(stderr, "artwork: cannot write the log texts\n");
    // Ends the whole process with a failure code. MakeRecorderArtwork calls this function last, so
    // the pictures are already on disk by then.
    std::exit(1);
  }
}

}  // namespace

void MakeRecorderArtwork(const fs::path& folder) {
  // Creates the target folder along with res, and has to come before the first save. Folders that
  // already exist are left alone; a failure throws.
  fs::create_directories(folder / "res");
  MakeButtons(folder / "res");
  MakeIndicators(folder / "res");

  // The TV-out board's skins look like the plain ones.
  Save(MainSkin(false, false), folder / "QUENT_WINDOW_MAIN.bmp");
  Save(MainSkin(false, true), folder / "QUENT_WINDOW_MAIN_LOX.bmp");
  Save(MainSkin(false, false), folder / "QUENT_WINDOW_MAIN_ZEP.bmp");
  Save(MainSkin(false, true), folder / "QUENT_WINDOW_MAIN_LOX_ZEP.bmp");
  // The second argument has no effect here, since the usb variant never reads it.
  Save(MainSkin(true, false), folder / "usb_main_win.BMP");
  Save(ManualRecordSkin(), folder / "QUENT_WINDOW_MREC.BMP");
  // The usb layout uses the same manual record picture under its own file name.
  Save(ManualRecordSkin(), folder / "usb_mrecord_win.bmp");
  Save(LoginSkin(), folder / "ENG_CPASS_WIN.BMP");
  Save(SecuritySkin(), folder / "ENG_WINDOW_SECURITY.BMP");
  Save(ShutdownSkin(), folder / "ENG_WINDOW_SHUTDOWN.BMP");
  Save(UserListSkin(), folder / "eng_user_dialog_win.bmp");
  Save(UserEditSkin(), folder / "eng_user_win.bmp");
  Save(ConnectListSkin(), folder / "eng_connect_list_dialog_win.bmp");
  Save(ColourAdjustSkin(), folder / "eng_window_coloradjust.bmp");
  Save(KeyboardButton(true), folder / "VKeyEnable.bmp");
  Save(KeyboardButton(false), folder / "VKeyDisable.bmp");
  Save(Logo(), folder / "Logo.bmp");
  Save(CameraPicture("NO SIGNAL", kRed), folder / "LossCam.BMP");
  Save(CameraPicture("CAMERA OFF", kMuted), folder / "NonSelectCam.BMP");
  WriteLogTexts(folder);
}

}  // namespace art
