/*
 * Paints the backgrounds, buttons and state pictures of the setup windows and saves them as
 * bitmaps. Buttons go through SaveButton, which takes the picture numbers from a record of the
 * setup layout table, while size, symbol and colour are given here. The page functions start from
 * a panel and put labels and framed fields on it. Captions tied to a button take their place from
 * its layout record and follow when it moves; the other labels stand at fixed coordinates.
 * MakeSetupArtwork creates the output folders first and then writes the pictures one by one.
 */
#include "setup_art.h"

#include <QPainterPath>
#include <set>
#include <string>

#include "art_painter.h"
#include "ui/skin_button.h"

namespace art {

namespace fs = std::filesystem;
using namespace theme;

namespace {

// Looks up record n in the setup table. The result of the lookup is ignored, so r starts as all
// zeros: if it is left that way, SaveFace skips the pictures because their numbers are 0, and a
// caption lands near the window's upper left corner.
dvr::ui::SkinLayoutRecord Record(int n) {
  dvr::ui::SkinLayoutRecord r{};
  dvr::ui::CSkinLayout::GetButtonLayout(dvr::ui::SkinTable::Setup, n, &r);
  return r;
}

// One picture of a button: state 0 normal, 2 pressed or selected, 3 disabled.
enum class Shape { Round, Pill, Tab };
// Draws one face and saves it under its picture number; number 0 writes nothing. A Tab is a pill
// whose top edge lies one pixel lower, so a height of 28 leaves 27 for the face.
void SaveFace(const fs::path& res, int id, int w, int h, Shape shape, QColor base, const QString& label, int px,
              int state) {
  if (id == 0) return;
  Save(Keyed(w, h,
             [&](QPainter& p, const QRectF& r) {
               if (shape == Shape::Round) RoundFace(p, r, state, base, label, px);
               else PillFace(p, r.adjusted(0, shape == Shape::Tab ? 1 : 0, 0, 0), state, base, label, px);
             }),
       res / (std::to_string(id) + ".bmp"));
}

// The pictures of a layout record: normal, pressed, and a disabled one that
// is not the pressed one.
void SaveButton(const fs::path& res, int record, int w, int h, Shape shape, QColor base, const QString& label,
                int px = 9) {
  // Width and height come from the caller and are not compared with the record, so a new button
  // size in the layout has to be repeated in the calls below.
  const auto r = Record(record);
  SaveFace(res, r.normal, w, h, shape, base, label, px, 0);
  SaveFace(res, r.pressed, w, h, shape, base, label, px, 2);
  // Where a record uses one number for both, drawing the disabled face too would put it under the
  // file name of the pressed one.
  if (r.disabled != r.pressed) SaveFace(res, r.disabled, w, h, shape, base, label, px, 3);
}

// One row of the page buttons: MakeButtons paints mark on the button of record, and MainSkin
// writes caption under the same button.
struct PageButton {
  int page, record;
  const char* mark;
  const char* caption;
};
// Page and record part from the seventh row on: page 7 has record 8, page 8 has record 9 and page
// 9 has record 7. Symbol and caption both go by record, so they stay together.
constexpr PageButton kPageButtons[9] = {
    {1, 1, "\u2699", "System"},  {2, 2, "\u25F7", "Schedule"}, {3, 3, "\u21C4", "Sensor"},
    {4, 4, "\u25CE", "Motion"},  {5, 5, "\u266A", "Audio"},    {6, 6, "\u25D1", "Colour"},
    {7, 8, "\u21BA", "Backup"},  {8, 9, "\u25A4", "Storage"},  {9, 7, "\u2725", "PTZ"},
};

// The mode buttons' faces: the grid colour of the mode (0x00BBGGRR), darkened.
constexpr uint32_t kModeColourRefs[7] = {0xFAFAFA, 0xD2EEAA, 0xB3F7F7, 0xB5B5FF, 0xFFBCA4, 0xEABFFD, 0xFFA4C8};
// Colours, marks and names are three arrays read with the same mode number, 0 to 6, so a new mode
// needs its place in each of them.
constexpr const char* kModeMarks[7] = {"\u25A0", "\u25CF", "S", "M", "A", "S/M", "A/M"};
constexpr const char* kModeNames[7] = {"Stop", "Always", "Sensor", "Motion", "Audio", "Sen to Mon", "Always & Mon"};
// Red is in the low byte, the reverse of the usual RRGGBB order: mode 1, 0xD2EEAA, gives red 170,
// green 238 and blue 210. darker(260) divides the brightness by 2.6 and keeps the hue, so the
// strongest part, 238, falls to about 91. The mode is not checked and must be 0 to 6.
QColor ModeFace(int mode) {
  const uint32_t c = kModeColourRefs[mode];
  return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)).darker(260);
}
// The calls name layout records, not picture numbers; SaveButton gets those from the record. The
// loops rely on runs of consecutive records, and no record is drawn twice, so a new button must
// take a record that is still free in this list.
void MakeButtons(const fs::path& res) {
  for (const PageButton& b : kPageButtons) SaveButton(res, b.record, 28, 28, Shape::Round, kPanelLight, b.mark, 13);
  SaveButton(res, 0, 50, 50, Shape::Round, QColor(40, 110, 70), "OK", 14);
  SaveButton(res, 10, 28, 28, Shape::Round, QColor(40, 110, 70), "\u2713", 13);
  SaveButton(res, 11, 28, 28, Shape::Round, QColor(130, 44, 44), "\u2715", 12);
  SaveButton(res, 196, 28, 28, Shape::Round, QColor(40, 88, 130), "\u25B6", 11);
  SaveButton(res, 173, 28, 28, Shape::Round, kPanelLight, "D", 12);
  SaveButton(res, 174, 28, 28, Shape::Round, kPanelLight, "\u21B6", 13);
  SaveButton(res, 175, 28, 28, Shape::Round, kPanelLight, "All", 9);
  // Records count from 0 and labels from 1: record 176 shows 1 and record 191 shows 16.
  for (int c = 0; c < 16; ++c) SaveButton(res, 176 + c, 28, 28, Shape::Round, kPanelLight, QString::number(c + 1), 11);
  // The USB capture box's bar.
  SaveButton(res, 220, 24, 24, Shape::Round, QColor(40, 110, 70), "\u2713", 11);
  SaveButton(res, 247, 28, 28, Shape::Round, kPanelLight, "\u2013", 14);
  SaveButton(res, 221, 192, 28, Shape::Tab, kPanelLight, "Camera Value", 12);
  SaveButton(res, 222, 192, 28, Shape::Tab, kPanelLight, "Apply", 12);
  // The Korean captions of this tab and the next read "camera settings" and "apply". fromUtf8
  // needs the compiler to store these literals as UTF-8, or the text comes out garbled.
  SaveButton(res, 227, 192, 28, Shape::Tab, kPanelLight, QString::fromUtf8("\uce74\uba54\ub77c \uc124\uc815"), 12);
  SaveButton(res, 228, 192, 28, Shape::Tab, kPanelLight, QString::fromUtf8("\uc801\uc6a9"), 12);
  // The sensor page: sensors, their outputs and cameras, the loss outputs.
  for (int n = 0; n < 16; ++n) {
    // Four blocks of 16 follow one another: 39 to 54, 55 to 70, 71 to 86 and 87 to 102. The first
    // is blue and the last brown; the two between share the panel colour and look alike.
    SaveButton(res, 39 + n, 28, 28, Shape::Round, QColor(40, 88, 130), QString::number(n + 1), 11);
    SaveButton(res, 55 + n, 28, 28, Shape::Round, kPanelLight, QString::number(n + 1), 11);
    SaveButton(res, 71 + n, 28, 28, Shape::Round, kPanelLight, QString::number(n + 1), 11);
    SaveButton(res, 87 + n, 28, 28, Shape::Round, QColor(110, 70, 40), QString::number(n + 1), 11);
  }
  // The motion page: output buttons, zone buttons, camera buttons.
  for (int n = 0; n < 16; ++n) SaveButton(res, 103 + n, 28, 28, Shape::Round, kPanelLight, QString::number(n + 1), 11);
  // MotionSkin captions records 119 to 123 in this order: preview, insert area, all area, clear
  // area, all clear. Changing a symbol here calls for a look at its caption there.
  SaveButton(res, 119, 28, 28, Shape::Round, QColor(40, 88, 130), "\u25C9", 13);
  SaveButton(res, 120, 28, 28, Shape::Round, kPanelLight, "+", 15);
  SaveButton(res, 121, 28, 28, Shape::Round, kPanelLight, "\u25A3", 13);
  SaveButton(res, 122, 28, 28, Shape::Round, kPanelLight, "\u2212", 15);
  SaveButton(res, 123, 28, 28, Shape::Round, QColor(130, 44, 44), "\u2715", 12);
  for (int c = 0; c < 16; ++c) SaveButton(res, 124 + c, 28, 28, Shape::Round, kPanelLight, QString::number(c + 1), 11);
  // The audio page: "All" (and its language 6 picture), cameras, outputs.
  SaveButton(res, 140, 28, 28, Shape::Round, kPanelLight, "All", 9);
  SaveButton(res, 219, 28, 28, Shape::Round, kPanelLight, "Tds", 9);
  // Again two blocks side by side, 141 to 156 for the cameras in blue and 157 to 172 for the
  // outputs in the panel colour.
  for (int n = 0; n < 16; ++n) {
    SaveButton(res, 141 + n, 28, 28, Shape::Round, QColor(40, 88, 130), QString::number(n + 1), 11);
    SaveButton(res, 157 + n, 28, 28, Shape::Round, kPanelLight, QString::number(n + 1), 11);
  }
  // The PTZ page: cameras, the four directions, "save" and "test".
  for (int n = 0; n < 16; ++n) SaveButton(res, 197 + n, 28, 28, Shape::Round, QColor(40, 88, 130), QString::number(n + 1), 11);
  // The order is up, left, right, down, and not clockwise. The USB capture box's buttons repeat it
  // from record 235 on.
  SaveButton(res, 213, 28, 28, Shape::Round, kPanelLight, "\u25B2", 11);
  SaveButton(res, 214, 28, 28, Shape::Round, kPanelLight, "\u25C0", 11);
  SaveButton(res, 215, 28, 28, Shape::Round, kPanelLight, "\u25B6", 11);
  SaveButton(res, 216, 28, 28, Shape::Round, kPanelLight, "\u25BC", 11);
  SaveButton(res, 217, 28, 28, Shape::Round, QColor(40, 110, 70), "\u2713", 13);
  SaveButton(res, 218, 28, 28, Shape::Round, QColor(40, 88, 130), "T", 12);
  // The auto backup page's pens.
  for (int r : {192, 194}) SaveButton(res, r, 28, 28, Shape::Round, QColor(40, 110, 70), "\u2713", 13);
  // The pens come in pairs, tick before cross: 192 with 193, and 194 with 195. BackupSkin captions
  // the same numbers Set and Cancel.
  for (int r : {193, 195}) SaveButton(res, r, 28, 28, Shape::Round, QColor(130, 44, 44), "\u2715", 12);
  // The schedule page: the mode buttons in their grid colours, "All", the
  // cameras; on the USB capture box the PTZ buttons and four mode buttons.
  for (int m = 0; m < 7; ++m) SaveButton(res, 15 + m, 28, 28, Shape::Round, ModeFace(m), kModeMarks[m], 11);
  SaveButton(res, 22, 28, 28, Shape::Round, kPanelLight, "All", 9);
  for (int c = 0; c < 16; ++c) SaveButton(res, 23 + c, 28, 28, Shape::Round, kPanelLight, QString::number(c + 1), 11);
  // Records 235 to 238 become the four directions, 239 the green tick and 240 the blue T. The
  // order has to stay, because the loop picks colour and text size by the index k.
  const char* usbPtz[6] = {"\u25B2", "\u25C0", "\u25B6", "\u25BC", "\u2713", "T"};
  for (int k = 0; k < 6; ++k)
    SaveButton(res, 235 + k, 28, 28, Shape::Round, k == 4 ? QColor(40, 110, 70) : k == 5 ? QColor(40, 88, 130) : kPanelLight,
               usbPtz[k], k >= 4 ? 12 : 11);
  // Four of the seven modes: 0, 1, 3 and 4, that is Stop, Always, Motion and Audio. Record 241 + k
  // belongs to entry k, so record 243 gets mode 3 with its colour and the mark M. UsbScheduleSkin
  // writes the names in the same order.
  const int usbModes[4] = {0, 1, 3, 4};
  for (int k = 0; k < 4; ++k) SaveButton(res, 241 + k, 28, 28, Shape::Round, ModeFace(usbModes[k]), kModeMarks[usbModes[k]], 11);
  // The system page's "USB Time Set".
  SaveButton(res, 246, 28, 28, Shape::Round, QColor(40, 88, 130), "\u25F7", 13);
  // Its "Make File" on the USB capture box.
  SaveButton(res, 229, 28, 28, Shape::Round, QColor(40, 88, 130), "\u25B6", 11);
}

// The state pictures (72 x 72): a running figure, grey or red, and a
// loudspeaker, grey or red.
QImage Figure(QColor c) {
  // Made without Keyed: the whole square is filled with the panel colour, so it blends in where it
  // lies on that colour.
  QImage img(72, 72, QImage::Format_RGB32);
  img.fill(kPanel);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(c, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(c);
  p.drawEllipse(QPointF(42, 13), 7, 7);
  p.drawPolyline(QPolygonF({QPointF(39, 24), QPointF(33, 44), QPointF(44, 54), QPointF(42, 66)}));
  // The second leg starts at the hip (33, 44), where the first line bends. The arms below pass
  // through the neck (39, 24), where that first line begins, so the limbs join without gaps.
  p.drawPolyline(QPolygonF({QPointF(33, 44), QPointF(22, 54), QPointF(12, 54)}));
  p.drawPolyline(QPolygonF({QPointF(20, 34), QPointF(30, 26), QPointF(39, 24), QPointF(48, 34), QPointF(58, 36)}));
  return img;
}

QImage Speaker(QColor c) {
  QImage img(72, 72, QImage::Format_RGB32);
  img.fill(kPanel);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPolygon(QPolygonF({QPointF(12, 28), QPointF(24, 28), QPointF(40, 14), QPointF(40, 58), QPointF(24, 44),
                           QPointF(12, 44)}));
  p.setPen(QPen(c, 4, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock: start -960 and
  // span 1920 mean -60 to +60 degrees, the right-hand part of each ellipse. Both ellipses are
  // centred on y = 36, the middle of the cone, which runs from 14 to 58. The waves reach x = 54
  // and x = 64.
  p.drawArc(QRectF(34, 24, 20, 24), -60 * 16, 120 * 16);
  p.drawArc(QRectF(32, 14, 32, 44), -60 * 16, 120 * 16);
  return img;
}

// The text box is 90 wide and centred on the button whatever its size: for a button of 28 at x =
// 100 it runs from 69 to 159, with its middle at 114. It starts 3 pixels below the button, so size
// must be the size the button is painted with.
void CaptionUnder(QPainter& p, int record, int size, const QString& text) {
  const auto r = Record(record);
  Label(p, QRect(r.x + size / 2 - 45, r.y + size + 3, 90, 14), text, 10, kMuted, Qt::AlignCenter);
}

// Fits buttons of 28: the text starts 8 pixels past the right edge, and its box is as high as the
// button, so both share one middle line. A button wider than 36 would run into the text.
void CaptionRight(QPainter& p, int record, const QString& text) {
  const auto r = Record(record);
  Label(p, QRect(r.x + 36, r.y, 160, 28), text, 12, kText, Qt::AlignLeft | Qt::AlignVCenter);
}

QImage MainSkin() {
  QImage img = Panel(1024, 768, "SETUP");
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Label(p, QRect(120, 5, 780, 16), "Configuration", 11, kMuted, Qt::AlignRight | Qt::AlignVCenter);
  // PageSkin makes pages of 900 x 600, so this frame leaves 4 pixels around them on each side. A
  // different page size must be carried over to here.
  Well(p, QRect(58, 60, 908, 608));  // the pages' place
  // The prompt lies inside the pages' place, so a page put there covers it.
  Label(p, QRect(62, 340, 900, 30), "Log in to change the settings", 16, kMuted, Qt::AlignCenter);
  p.fillRect(QRect(20, 680, 880, 1), kEdge);
  // Reads the same table as MakeButtons, so each caption stands under the button that carries its
  // symbol.
  for (const PageButton& b : kPageButtons) CaptionUnder(p, b.record, 28, b.caption);
  CaptionUnder(p, 0, 50, "");
  return img;
}

QImage UsbSkin() {
  QImage img = Panel(1024, 768, "");
  QPainter p(&img);
  // Panel gets an empty title, and the head is painted here over its top 34 rows, the last of them
  // in the accent colour. The fills must come before the title text, or they would cover it.
  p.fillRect(QRect(0, 0, 1024, 34), kColumn);
  p.fillRect(QRect(0, 33, 1024, 1), kAccent);
  Label(p, QRect(420, 6, 500, 24), "SETUP", 13, kText, Qt::AlignRight | Qt::AlignVCenter, true);
  // Holds a page of 1000 x 722, the size that UsbSystemSkin and UsbScheduleSkin make, with 4
  // pixels around it.
  Well(p, QRect(8, 30, 1008, 730));
  return img;
}

QImage LoginSkin() {
  QImage img = Panel(280, 208, "Setup login");
  QPainter p(&img);
  Label(p, QRect(20, 32, 240, 34), "Enter an ID and password\nthat may change the settings.", 11, kMuted,
        Qt::AlignLeft | Qt::AlignVCenter);
  Label(p, QRect(30, 78, 100, 18), "ID", 12);
  Label(p, QRect(30, 106, 100, 18), "Password", 12);
  // Each frame is 22 high and begins 2 above its label of 18, so the two share a middle line: 76 +
  // 11 and 78 + 9 are both 87.
  Well(p, QRect(134, 76, 114, 22));
  Well(p, QRect(134, 104, 114, 22));
  CaptionUnder(p, 10, 28, "OK");
  CaptionUnder(p, 11, 28, "Cancel");
  return img;
}

// The common start of the 900 x 600 pages. With an empty note the middle stays free for the
// caller's labels. The painter here ends with the function, so the caller can open its own on the
// returned image.
QImage PageSkin(const QString& title, const QString& note) {
  QImage img = Panel(900, 600, title);
  QPainter p(&img);
  if (!note.isEmpty()) Label(p, QRect(0, 260, 900, 30), note, 15, kMuted, Qt::AlignCenter);
  return img;
}

// The preview's place on a page: (182, 308) to (534, 596) holds both sizes.
void PreviewFrame(QPainter& p) {
  // Four pixels of margin: x runs from 182 - 4 = 178 to 534 + 4 = 538, and y from 308 - 4 = 304 to
  // 596 + 4 = 600, the bottom edge of a page. The heading above ends at 302, just clear of the
  // frame.
  Well(p, QRect(178, 304, 360, 296));
  Label(p, QRect(182, 286, 352, 16), "Live picture", 10, kMuted, Qt::AlignLeft | Qt::AlignVCenter);
}

QImage ColourSkin() {
  QImage img = PageSkin("Colour", "");
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const char* names[6] = {"Brightness", "Contrast", "Sharpness", "Hue", "Saturation U", "Saturation V"};
  for (int k = 0; k < 6; ++k) {
    // The six rows start at y = 54, 84 and so on to 204. Each has a name, a frame for the value
    // and a thin line from x = 220 to 820; the last row ends at 224, clear of the camera label at
    // 246.
    const int y = 54 + 30 * k;
    Label(p, QRect(24, y, 120, 20), names[k], 12);
    Well(p, QRect(150, y, 64, 20));
    p.fillRect(QRect(220, y + 19, 600, 1), kEdge);
  }
  Label(p, QRect(24, 246, 150, 28), "Camera", 12);
  PreviewFrame(p);
  // MakeButtons paints these three with D, a turning arrow and All; the words here tell what the
  // symbols mean.
  CaptionRight(p, 173, "Default");
  CaptionRight(p, 174, "Cancel (as it was)");
  CaptionRight(p, 175, "To all cameras");
  return img;
}

QImage MotionSkin() {
  QImage img = PageSkin("Motion", "");
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Label(p, QRect(300, 34, 170, 20), "Sensitivity (day)", 12, kText, Qt::AlignRight | Qt::AlignVCenter);
  Well(p, QRect(478, 34, 64, 20));
  Label(p, QRect(28, 90, 300, 20), "Output time (min : s)", 12);
  Well(p, QRect(28, 112, 64, 20));
  Label(p, QRect(480, 98, 46, 18), "DO1", 11, kMuted);
  Label(p, QRect(480, 128, 46, 18), "DO2", 11, kMuted);
  Label(p, QRect(560, 70, 300, 20), "Alarm outputs", 12);
  Label(p, QRect(20, 150, 300, 20), "Type1 sound", 12);
  Label(p, QRect(470, 150, 300, 20), "Type2 sound", 12);
  // Type1 and Type2 have the same two rows, so one loop draws both. The boxes are 50 wide and
  // right-aligned, so the words end at x = 80 and x = 530.
  for (int x : {30, 480}) {
    Label(p, QRect(x, 172, 50, 18), "Beep", 11, kMuted, Qt::AlignRight | Qt::AlignVCenter);
    Label(p, QRect(x, 201, 50, 18), "Wav", 11, kMuted, Qt::AlignRight | Qt::AlignVCenter);
  }
  Label(p, QRect(26, 252, 120, 20), "Night motion", 12);
  Label(p, QRect(290, 252, 50, 20), "from", 11, kMuted, Qt::AlignRight | Qt::AlignVCenter);
  Label(p, QRect(460, 252, 50, 20), "to", 11, kMuted, Qt::AlignRight | Qt::AlignVCenter);
  Label(p, QRect(620, 252, 130, 20), "Sensitivity (night)", 11, kMuted, Qt::AlignRight | Qt::AlignVCenter);
  PreviewFrame(p);
  Label(p, QRect(64, 374, 100, 18), "Motion", 11, kMuted);
  Label(p, QRect(12, 454, 150, 18), "Camera", 11, kMuted);
  CaptionRight(p, 119, "Preview");
  CaptionRight(p, 120, "Insert area");
  CaptionRight(p, 121, "All area");
  CaptionRight(p, 122, "Clear area");
  CaptionRight(p, 123, "All clear");
  Label(p, QRect(630, 415, 100, 18), "Shape", 11, kMuted);
  Label(p, QRect(756, 418, 100, 18), "Type1", 11, kText);
  Label(p, QRect(756, 448, 100, 18), "Type2", 11, kText);
  return img;
}

QImage SensorSkin() {
  QImage img = PageSkin("Sensor", "");
  QPainter p(&img);
  Label(p, QRect(20, 50, 112, 20), "I/O unit 1", 12, kText, Qt::AlignRight | Qt::AlignVCenter);
  Label(p, QRect(240, 50, 62, 20), "unit 2", 12, kText, Qt::AlignRight | Qt::AlignVCenter);
  Label(p, QRect(30, 76, 300, 18), "Sensor", 11, kMuted);
  Label(p, QRect(194, 152, 300, 18), "Cameras of the sensor", 11, kMuted);
  Label(p, QRect(614, 200, 224, 18), "Note", 11, kMuted);
  // Three rows 28 apart, right-aligned to x = 40 + 148 = 188, so that names of different length
  // end on one line.
  Label(p, QRect(40, 290, 148, 18), "In use", 12, kText, Qt::AlignRight | Qt::AlignVCenter);
  Label(p, QRect(40, 318, 148, 20), "Name", 12, kText, Qt::AlignRight | Qt::AlignVCenter);
  Label(p, QRect(40, 346, 148, 20), "Polarity", 12, kText, Qt::AlignRight | Qt::AlignVCenter);
  Label(p, QRect(194, 372, 300, 18), "Outputs of the sensor", 11, kMuted);
  Label(p, QRect(14, 500, 300, 18), "Hold time (min : s)", 11, kMuted);
  Well(p, QRect(14, 522, 64, 20));
  Label(p, QRect(590, 450, 280, 18), "Outputs on video loss", 11, kMuted);
  Label(p, QRect(464, 540, 300, 18), "Loss output time (min : s)", 11, kMuted);
  Well(p, QRect(464, 562, 64, 20));
  return img;
}

QImage PtzSkin() {
  QImage img = PageSkin("PTZ", "");
  QPainter p(&img);
  Label(p, QRect(30, 20, 300, 18), "Camera", 11, kMuted);
  Label(p, QRect(36, 176, 100, 20), "PTZ head", 12);
  // The four column heads stand at y = 156, 20 above the row that begins with the PTZ head label
  // at 176.
  Label(p, QRect(152, 156, 222, 18), "Protocol", 11, kMuted);
  Label(p, QRect(406, 156, 96, 18), "Speed (baud)", 11, kMuted);
  Label(p, QRect(566, 156, 96, 18), "COM port", 11, kMuted);
  Label(p, QRect(726, 156, 96, 18), "Address", 11, kMuted);
  Label(p, QRect(90, 220, 88, 20), "Pan speed", 12, kText, Qt::AlignRight | Qt::AlignVCenter);
  Label(p, QRect(470, 220, 88, 20), "Tilt speed", 12, kText, Qt::AlignRight | Qt::AlignVCenter);
  // The arrow buttons, records 213 to 216, get no caption of their own; CaptionRight is used just
  // for the tick and the T.
  Label(p, QRect(600, 364, 110, 18), "Move (test)", 11, kMuted);
  CaptionRight(p, 217, "Save");
  CaptionRight(p, 218, "Test");
  PreviewFrame(p);
  return img;
}

QImage AudioSkin() {
  QImage img = PageSkin("Audio", "");
  QPainter p(&img);
  Label(p, QRect(30, 20, 300, 18), "Camera", 11, kMuted);
  CaptionRight(p, 140, "All");
  Label(p, QRect(380, 108, 118, 20), "Alarm time", 12, kText, Qt::AlignRight | Qt::AlignVCenter);
  Well(p, QRect(504, 108, 48, 20));
  Label(p, QRect(26, 184, 120, 18), "Record audio", 12);
  // The three rates stand 100 apart in boxes 80 wide, level with the record label at y = 184.
  Label(p, QRect(494, 184, 80, 18), "8000 Hz", 12);
  Label(p, QRect(594, 184, 80, 18), "11025 Hz", 12);
  Label(p, QRect(694, 184, 80, 18), "22050 Hz", 12);
  Label(p, QRect(30, 216, 300, 18), "Alarm outputs", 11, kMuted);
  Label(p, QRect(94, 374, 120, 18), "Level", 11, kMuted);
  Label(p, QRect(486, 282, 300, 18), "Live sound and trigger level", 11, kMuted, Qt::AlignRight | Qt::AlignVCenter);
  // The heading above is right-aligned and its box ends at 786, close to this frame's right edge
  // at 790. A change to one should be matched in the other.
  Well(p, QRect(270, 298, 520, 264));
  return img;
}

QImage BackupSkin() {
  QImage img = PageSkin("Automatic backup", "");
  QPainter p(&img);
  Label(p, QRect(76, 30, 400, 20), "Backup drives", 11, kMuted);
  Label(p, QRect(76, 245, 400, 20), "Backup hours", 11, kMuted);
  for (int r : {192, 194}) CaptionRight(p, r, "Set");
  for (int r : {193, 195}) CaptionRight(p, r, "Cancel");
  return img;
}

// The system page's network labels; with the I/O box open the serial line's
// group sits 220 pixels left and 30 up.
void NetworkLabels(QPainter& p, bool box) {
  // Fixes height, text size and colour, so that the lines below give just the place, the width and
  // the text.
  const auto right = [&](int x, int y, int w, const QString& text) { Label(p, QRect(x, y, w, 22), text, 11, kMuted); };
  right(316, 108, 140, "Lock delay (min)");
  right(236, 430, 120, "Keep logs");
  right(616, 60, 120, "Server port");
  // The corner of the serial group. Its labels are counted from this point, so a change here moves
  // the group as one: COM port, f = 0, lands on y = 128 with the box and on 158 without it.
  const int sx = box ? 470 : 690, sy = box ? 100 : 130;
  right(sx + 96, sy, 100, "Line");
  const char* serial[6] = {"COM port", "Baud", "Data bits", "Stop bits", "Parity", "Flow"};
  for (int f = 0; f < 6; ++f) right(sx + 116, sy + 28 * (f + 1), 90, serial[f]);
  // The server name takes the seventh row, 7 * 28 = 196, right below Flow at 168. With the box its
  // label begins at sx + 206; without it the label lies left of the corner and is right-aligned to
  // end at sx - 6 = 684.
  if (box) right(sx + 206, sy + 196, 120, "Server name");
  else Label(p, QRect(sx - 104, sy + 196, 98, 22), "Server name", 11, kMuted, Qt::AlignRight | Qt::AlignVCenter);
  const char* dns[3] = {"Text", "Registration ID", "Password"};
  // These rows, at y = 366, 394 and 422, do not depend on the box and stay where they are in both
  // versions.
  for (int f = 0; f < 3; ++f) right(706, 366 + 28 * f, 180, dns[f]);
}

// The system page, and with the I/O box open the clock's place.
QImage SystemSkin(bool box) {
  // Both versions share the general labels. The flag box moves the serial group in NetworkLabels
  // and adds the clock's label and the caption of record 246, so a new label that must show in
  // both belongs outside the if.
  QImage img = PageSkin("System", "");
  QPainter p(&img);
  const auto right = [&](int x, int y, int w, const QString& text) { Label(p, QRect(x, y, w, 22), text, 11, kMuted); };
  right(96, 188, 140, "Switching (s)");
  right(326, 183, 130, "Watchdog value");
  right(126, 280, 120, "Video standard");
  right(166, 310, 80, "Audio");
  right(166, 388, 220, "Restart (hour : minute)");
  NetworkLabels(p, box);
  if (box) {
    Label(p, QRect(690, 448, 200, 18), "I/O box clock", 11, kMuted);
    CaptionRight(p, 246, "Set");
  }
  return img;
}

// The system page on the USB capture box (1000 x 722), with the recording
// drives' table and "Make File".
QImage UsbSystemSkin() {
  // PageSkin is fixed at 900 x 600, so the larger panel is built directly. NetworkLabels gets
  // true, and the network labels stand exactly where they do on the system page with the I/O box
  // open.
  QImage img = Panel(1000, 722, "System");
  QPainter p(&img);
  NetworkLabels(p, true);
  Label(p, QRect(30, 451, 600, 18), "Recording drives and their image boxes", 11, kMuted);
  Well(p, QRect(28, 468, 944, 194));
  const auto r = Record(229);
  // This caption stands left of its button, right-aligned to end at r.x - 170 + 164 = r.x - 6.
  // Being as high as the button, it shares its middle line.
  Label(p, QRect(r.x - 170, r.y, 164, 28), "Make File", 12, kText, Qt::AlignRight | Qt::AlignVCenter);
  return img;
}

QImage FileMakeSkin() {
  QImage img = PageSkin("Storage", "");
  QPainter p(&img);
  Label(p, QRect(50, 30, 600, 24), "Recording drives and their image boxes", 12, kMuted);
  const auto r = Record(196);
  // Placed as in UsbSystemSkin: -110 + 104 leaves the same gap of 6 before the button.
  Label(p, QRect(r.x - 110, r.y, 104, 28), "Make boxes", 12, kText, Qt::AlignRight | Qt::AlignVCenter);
  return img;
}

QImage ScheduleSkin() {
  QImage img = PageSkin("Schedule", "");
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Label(p, QRect(30, 20, 300, 18), "Camera", 11, kMuted);
  CaptionRight(p, 22, "All");
  Label(p, QRect(690, 46, 200, 18), "Recording week", 11, kMuted, Qt::AlignRight | Qt::AlignVCenter);
  // The live picture under the week, the fields right of it, the pens left of it.
  Well(p, QRect(178, 308, 360, 290));
  Label(p, QRect(570, 316, 66, 20), "Record", 12);
  Label(p, QRect(640, 316, 42, 20), "Title", 12);
  // One row for each small caption, so a new one needs just a place, a width and a text. The lines
  // of captions stand 52 apart, at y = 350, 402 and 454.
  const struct {
    int x, y, w;
    const char* text;
  } labels[] = {{552, 350, 80, "Capture fps"}, {640, 350, 80, "Record fps"}, {728, 350, 70, "Quality"},
                {806, 350, 80, "Hold (s)"},    {552, 402, 190, "Picture size"}, {750, 402, 136, "Codec"},
                {552, 454, 80, "Pre-event"},   {640, 454, 80, "Post-event"}};
  for (const auto& l : labels) Label(p, QRect(l.x, l.y, l.w, 16), l.text, 10, kMuted);
  Label(p, QRect(570, 510, 320, 20), "No live picture to the network", 11);
  Label(p, QRect(570, 540, 320, 20), "Shown without a video signal", 11);
  // Record 15 + m is the button that MakeButtons painted with the colour and mark of mode m, so
  // the name must use the same m. The text starts at 32 and is 84 wide, tighter than the 36 and
  // 160 of CaptionRight.
  for (int m = 0; m < 7; ++m) {
    const auto r = Record(15 + m);
    Label(p, QRect(r.x + 32, r.y, 84, 28), kModeNames[m], 10, kText, Qt::AlignLeft | Qt::AlignVCenter);
  }
  return img;
}
// The USB capture box's page of camera values: its own fields, the audio,
// PTZ and motion controls and the live picture at the upper right.
QImage UsbScheduleSkin() {
  QImage img = Panel(1000, 722, "");
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Label(p, QRect(20, 44, 66, 20), "Title", 12);
  // The same kind of table as in ScheduleSkin, with places of its own for the 1000 x 722 page.
  const struct {
    int x, y, w;
    const char* text;
  } labels[] = {{20, 80, 70, "Capture fps"}, {100, 80, 70, "Record fps"}, {180, 80, 160, "Picture size"},
                {350, 80, 90, "Quality"},    {20, 132, 150, "Codec"},     {180, 132, 60, "Pre"},
                {250, 132, 60, "Post"},      {320, 132, 70, "Hold (s)"}, {454, 50, 172, "PTZ"},
                {790, 492, 90, "Standard"},  {890, 492, 100, "Input"}};
  for (const auto& l : labels) Label(p, QRect(l.x, l.y, l.w, 16), l.text, 10, kMuted);
  Label(p, QRect(38, 196, 170, 20), "No live to network", 11);
  Label(p, QRect(238, 196, 200, 20), "Shown without signal", 11);
  Label(p, QRect(38, 232, 100, 20), "Audio", 11);
  Label(p, QRect(168, 232, 60, 20), "8000", 11);
  Label(p, QRect(248, 232, 60, 20), "11025", 11);
  Label(p, QRect(328, 232, 60, 20), "22050", 11);
  Label(p, QRect(472, 66, 150, 20), "PTZ head", 11);
  Label(p, QRect(808, 464, 120, 20), "MD BEEP", 11);
  Label(p, QRect(790, 412, 200, 16), "Motion sensitivity (day)", 10, kMuted);
  Label(p, QRect(740, 364, 240, 16), "Night motion: from, to, sensitivity", 10, kMuted);
  // As large as the frame of PreviewFrame, 360 x 296, but at the upper right: it ends at x = 996,
  // 4 short of the page's edge.
  Well(p, QRect(636, 26, 360, 296));
  // The order must be that of usbModes in MakeButtons, since record 241 + k gets its colour and
  // mark there and its name here. A change in one place alone would put a wrong word beside a
  // button.
  const char* names[4] = {"Stop", "Always", "Motion", "Audio"};
  for (int k = 0; k < 4; ++k) {
    const auto r = Record(241 + k);
    Label(p, QRect(r.x + 32, r.y, 84, 28), names[k], 10, kText, Qt::AlignLeft | Qt::AlignVCenter);
  }
  // Records 239 and 240 are k = 4 and k = 5 of the loop over usbPtz, the tick and the T.
  CaptionRight(p, 239, "Save");
  CaptionRight(p, 240, "Test");
  Label(p, QRect(20, 452, 400, 16), "Recording week", 11, kMuted);
  return img;
}
}  // namespace

void MakeSetupArtwork(const fs::path& folder) {
  // Has to come first, as the pictures below go into these folders. create_directories makes
  // folder as well when it is not there and accepts folders that exist. If it fails it throws, and
  // none of the pictures is written.
  fs::create_directories(folder / "res");
  MakeButtons(folder / "res");
  Save(MainSkin(), folder / "ENG_SETUP_WIN.BMP");
  Save(UsbSkin(), folder / "usb_default_win.BMP");
  Save(LoginSkin(), folder / "ENG_CPASS_WIN.BMP");
  // The system page is saved twice under two names, first without and then with the I/O box's
  // layout.
  Save(SystemSkin(false), folder / "ENG_APPLY_WIN.BMP");
  Save(SystemSkin(true), folder / "ENG_APPLY_WIN_usb.bmp");
  Save(UsbSystemSkin(), folder / "usb_file_win.BMP");
  Save(ScheduleSkin(), folder / "ENG_SCHEDULE_WIN.BMP");
  Save(UsbScheduleSkin(), folder / "usb_setup_win.BMP");
  Save(SensorSkin(), folder / "ENG_SENSOR_WIN.BMP");
  Save(MotionSkin(), folder / "ENG_MOTION_WIN.BMP");
  // Grey and red of one picture are two numbers apart: 416 and 418 for the figure, 417 and 419 for
  // the loudspeaker.
  Save(Figure(kMuted), folder / "res" / "416.bmp");
  Save(Figure(kRed), folder / "res" / "418.bmp");
  Save(Speaker(kMuted), folder / "res" / "417.bmp");
  Save(Speaker(kRed), folder / "res" / "419.bmp");
  Save(AudioSkin(), folder / "ENG_AUDIO_WIN.BMP");
  Save(BackupSkin(), folder / "ENG_BACKUP_WIN.BMP");
  Save(ColourSkin(), folder / "ENG_COLOR_WIN.BMP");
  Save(PtzSkin(), folder / "ENG_PTZCONTROL_WIN.BMP");
  Save(FileMakeSkin(), folder / "ENG_MFILE_WIN.BMP");
  Save(KeyboardButton(true), folder / "VKeyEnable.bmp");
  Save(KeyboardButton(false), folder / "VKeyDisable.bmp");
  Save(CameraPicture("NO SIGNAL", kRed), folder / "LossCam.bmp");
}

}  // namespace art
