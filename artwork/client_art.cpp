/*
 * Produces everything the remote viewer shows or plays as artwork: a skin resource per language,
 * loose BMP files, the English log texts and a warning sound. Button strips and dialog backgrounds
 * are drawn with the shared painter helpers, encoded in memory by BmpBytes and collected in one
 * SkinResourceContent. MakeClientArtwork fills that content completely, builds the resource bytes
 * once and writes them under each language's file name. The remaining pictures go through Save as
 * separate files. A failed write ends the process with exit code 1.
 */
#include "client_art.h"

#include <QBuffer>
#include <cmath>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "art_painter.h"
#include "bmp/bmp_file.h"
#include "viewer/client_event_log.h"
#include "viewer/resource_ids.h"
#include "viewer/skin_resource.h"
#include "wave/riff_wave_file.h"

namespace art {

namespace {

using namespace theme;
using dvr::client::SkinResourceContent;
using dvr::client::SkinTableRow;

// How a control of the skin looks.
enum class Look { Pill, Danger, Toggle, Split, Arrow };

// Ties a row of the skin table to a place, a size and a look. The label is UTF-8 text, except that
// for Look::Split its first character is the number of panes per side.
struct Control {
  int row;
  int x, y, w, h;
  Look look;
  const char* label;
};

// The main window's controls (rows 0-45), laid out in its right column.
const Control kMain[] = {
    {0, 870, 714, 72, 24, Look::Pill, "SEARCH"},   {1, 946, 714, 72, 24, Look::Pill, "MONITOR"},
    {2, 946, 742, 72, 24, Look::Danger, "EXIT"},   {3, 870, 686, 46, 24, Look::Toggle, "LAN"},
    {4, 921, 686, 46, 24, Look::Toggle, "ISDN"},   {5, 972, 686, 46, 24, Look::Toggle, "PSTN"},
    {22, 870, 372, 34, 24, Look::Split, "1"},      {23, 908, 372, 34, 24, Look::Split, "2"},
    {24, 946, 372, 34, 24, Look::Split, "3"},      {25, 984, 372, 34, 24, Look::Split, "4"},
    {28, 961, 478, 26, 20, Look::Arrow, "\u25B2"}, {29, 904, 478, 26, 20, Look::Arrow, "\u25BC"},
    {36, 870, 500, 28, 28, Look::Arrow, "\u2196"}, {37, 900, 500, 28, 28, Look::Arrow, "\u2191"},
    {38, 930, 500, 28, 28, Look::Arrow, "\u2197"}, {43, 870, 530, 28, 28, Look::Arrow, "\u2190"},
    {44, 900, 530, 28, 28, Look::Toggle, "PWR"},   {39, 930, 530, 28, 28, Look::Arrow, "\u2192"},
    {42, 870, 560, 28, 28, Look::Arrow, "\u2199"}, {41, 900, 560, 28, 28, Look::Arrow, "\u2193"},
    {40, 930, 560, 28, 28, Look::Arrow, "\u2198"}, {33, 962, 500, 27, 28, Look::Pill, "Z-"},
    {34, 991, 500, 27, 28, Look::Pill, "Z+"},      {35, 962, 530, 27, 28, Look::Pill, "NR"},
    {31, 991, 530, 27, 28, Look::Pill, "FR"},      {27, 962, 560, 27, 28, Look::Pill, "L|"},
    {26, 991, 560, 27, 28, Look::Pill, "|R"},      {30, 870, 592, 72, 22, Look::Toggle, "AUTO PAN"},
    {32, 946, 592, 72, 22, Look::Toggle, "LIGHT"}, {45, 870, 742, 72, 24, Look::Pill, "SETUP"},
};

// Buttons of the site dialogs (rows 50-58), the notification settings
// dialog (rows 62, 63), the playback controls (46 play, 47 stop, 49 VIEW
// LIST) and the search choice (59 Server, 60 Client, 61 Cancel), in their
// own windows' coordinates.
const Control kDialogs[] = {
    {46, 0, 0, 33, 18, Look::Pill, "PLAY"},      {47, 0, 0, 33, 18, Look::Pill, "STOP"},
    {49, 770, 0, 72, 18, Look::Pill, "VIEW LIST"}, {59, 67, 13, 60, 24, Look::Pill, "SERVER"},
    {60, 3, 13, 60, 24, Look::Pill, "CLIENT"},   {61, 131, 13, 60, 24, Look::Pill, "CANCEL"},
    {51, 752, 2, 86, 20, Look::Pill, "CONNECT"}, {52, 752, 24, 86, 20, Look::Pill, "DISCONNECT"},
    {53, 752, 46, 86, 20, Look::Pill, "UPDATE"}, {54, 752, 68, 86, 20, Look::Pill, "DELETE"},
    {50, 752, 90, 86, 20, Look::Pill, "CLOSE"},  {56, 796, 3, 44, 24, Look::Pill, "DIAL"},
    {57, 796, 31, 44, 24, Look::Pill, "HANG"},   {58, 796, 59, 44, 24, Look::Pill, "DEL"},
    {55, 796, 87, 44, 24, Look::Pill, "CLOSE"},  {62, 236, 40, 56, 24, Look::Pill, "OK"},
    {63, 236, 72, 56, 24, Look::Pill, "CANCEL"},
};

constexpr int kStripBase = 600;  // bitmap id of row r: 600 + r

// Does the same pixel conversion as Save but returns the encoded file as bytes, because these
// pictures are packed into the skin resource rather than written one by one.
std::vector<uint8_t> BmpBytes(const QImage& image) {
  QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  dvr::bmp::BmpImage out;
  out.width = rgb.width();
  out.height = rgb.height();
  out.pixels.resize(size_t(out.width) * size_t(out.height));
  for (int y = 0; y < out.height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < out.width; ++x) out.pixels[size_t(y) * size_t(out.width) + size_t(x)] = 0xFF000000u | (line[x] & 0xFFFFFF);
  }
  return dvr::bmp::EncodeBmp24(out);
}

void SplitIcon(QPainter& p, const QRectF& r, int perSide, int state) {
  // The box is a fixed 16 x 16 around the face's centre, so the icon does not scale with the
  // button.
  const QRectF box(r.center().x() - 8, r.center().y() - 8, 16, 16);
  p.setPen(QPen(state == 3 ? kMuted : kText, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(box);
  // Only inner lines are drawn, so 1 gives an empty box, 2 gives one line each way at 8, and 4
  // gives lines at 4, 8 and 12.
  for (int i = 1; i < perSide; ++i) {
    const qreal d = 16.0 * i / perSide;
    p.drawLine(QPointF(box.left() + d, box.top()), QPointF(box.left() + d, box.bottom()));
    p.drawLine(QPointF(box.left(), box.top() + d), QPointF(box.right(), box.top() + d));
  }
}

// Every face covers its whole rectangle, so the button shows its strip's
// pictures exactly, with no magenta left to key out.
QImage ButtonStrip(const Control& c) {
  // Capturing the control by reference is fine because Strip calls the function before it returns
  // and does not keep it.
  return Strip(c.w, c.h, [&c](QPainter& p, const QRectF& r, int state) {
    // This opaque fill must come first: the soft corners of the pill then blend into the column
    // colour, and no pixel is left transparent for Flatten to key out.
    p.fillRect(r, kColumn);
    const int px = c.h >= 28 ? 11 : c.w < 40 ? 10 : 10;
    switch (c.look) {
      case Look::Danger: PillFace(p, r, state, kRed.darker(130), c.label, px); break;
      case Look::Split:
        PillFace(p, r, state, kPanelLight, "", px);
        // Turns the digit into a number: '3' - '0' is 3. A split label must therefore start with a
        // digit from 1 to 9.
        SplitIcon(p, r, c.label[0] - '0', state);
        break;
      case Look::Arrow: PillFace(p, r, state, kPanelLight, QString::fromUtf8(c.label), 13); break;
      case Look::Toggle: PillFace(p, r, state, kPanel.lighter(150), c.label, 9); break;
      case Look::Pill:
      // Buttons narrower than 40, such as Z- at 27, get the 10 pixel font; wider ones such as
      // SEARCH at 72 get 9.
      default: PillFace(p, r, state, kPanelLight, c.label, c.w < 40 ? 10 : 9); break;
    }
  });
}

// Works like ButtonStrip, with the fill before the pill, but the number becomes the label and the
// caller sets the size.
QImage ChannelStrip(int n, int w, int h) {
  return Strip(w, h, [n](QPainter& p, const QRectF& r, int state) {
    p.fillRect(r, kColumn);
    PillFace(p, r, state, kPanelLight, QString::number(n), 10);
  });
}

void Field(QPainter& p, const QRect& r) {
  // Plain black without an outline, unlike Well, so text wiped in black leaves no trace.
  p.fillRect(r, Qt::black);
}

// Paints the 1024 x 768 background from back to front: the gradient first, then the areas that
// cover it, then labels. Buttons are not drawn here; they come from the strips at the positions in
// kMain and the channel loop, so moving a button there may mean moving a label here.
QImage MainScreen() {
  QImage img(1024, 768, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 768);
  g.setColorAt(0, kPanelLight);
  g.setColorAt(1, kPanel);
  p.fillRect(img.rect(), g);
  // Video area, the site dialogs' strip below it, the right column.
  Well(p, QRect(18, 18, 844, 634));
  // At 842 x 114 this area has exactly the size of the panels LanScreen and DialScreen produce.
  p.fillRect(QRect(19, 652, 842, 114), kPanel);
  // The column runs from x = 864 to the right edge, 1023, and has the same colour that ButtonStrip
  // fills behind its buttons, so their corners blend in.
  p.fillRect(QRect(864, 0, 160, 768), kColumn);
  p.setPen(kEdge);
  p.drawLine(864, 0, 864, 767);
  Label(p, QRect(868, 8, 40, 18), "VER", 9, kMuted);
  // Logo frame, clock fields (black: the clock wipes its old text in black).
  p.setPen(kEdge);
  p.setBrush(Qt::NoBrush);
  // The 132 x 70 picture from ClientLogo fits inside this frame.
  p.drawRect(QRect(877, 35, 135, 73));
  Label(p, QRect(870, 116, 148, 20), "REMOTE VIEWER", 11, kAccentLight, Qt::AlignCenter, true);
  Field(p, QRect(900, 140, 90, 40));
  Label(p, QRect(866, 143, 36, 13), "DATE", 8, kMuted);
  Label(p, QRect(866, 163, 36, 13), "TIME", 8, kMuted);
  Label(p, QRect(870, 188, 60, 16), "NET / REC", 8, kMuted);
  // The well ends at y = 369, just above the split buttons, which start at 372.
  Well(p, QRect(872, 216, 146, 154));
  // The PTZ camera number sits on the colour it is wiped with.
  Label(p, QRect(868, 478, 36, 20), "CAM", 8, kMuted);
  // The patch spans x = 934 to 956, between the down arrow of row 29, which ends at 929, and the
  // up arrow of row 28, which starts at 961.
  p.fillRect(QRect(934, 479, 23, 17), QColor(0x37, 0x5F, 0xC1));
  // Lamps and buffering.
  Label(p, QRect(868, 636, 48, 14), "TX  RX", 8, kMuted);
  return img;
}

QImage DialogScreen(int w, int h, const QString& title) { return Panel(w, h, title); }

// Uses Strip for four indicator pictures, so state here is a status level and not a button state.
// The recording lamp goes grey, red, amber, green for 0 to 3.
QImage StatusStrip(bool recording) {
  return Strip(24, 24, [recording](QPainter& p, const QRectF& r, int state) {
    p.fillRect(r, kColumn);
    const QRectF c = r.adjusted(3, 3, -3, -3);
    if (recording) {
      p.setPen(QPen(kEdge.lighter(150), 1.5));
      p.setBrush(state == 0 ? QColor(70, 74, 82) : state == 1 ? kRed : state == 2 ? kAmber : kGreen);
      p.drawEllipse(c);
    } else {
      // Connection: 0 none, then one to three bars.
      p.setPen(Qt::NoPen);
      for (int b = 0; b < 3; ++b) {
        // Bars below the level are green and the rest grey: level 2 lights the first two and level
        // 0 none.
        p.setBrush(b < state ? kGreen : QColor(70, 74, 82));
        // Heights are 5, 10 and 15, measured up from the bottom, so the bars form rising steps.
        // The last bar ends 17 pixels from the left of the 18 pixel area.
        const qreal bh = 5 + 5 * b;
        p.drawRect(QRectF(c.left() + 1 + b * 6, c.bottom() - bh, 4, bh));
      }
    }
  });
}

QImage Mark(int kind) {
  return Keyed(24, 24, [kind](QPainter& p, const QRectF& r) {
    const QRectF c = r.adjusted(2, 2, -2, -2);
    p.setPen(Qt::NoPen);
    switch (kind) {
      // Nothing is drawn, so Flatten turns the whole 24 x 24 picture into the key colour and the
      // mark is invisible once keyed.
      case 0: return;  // blank
      // Label restores the painter, and the missing pen set above gives these discs no outline.
      case 1: p.setBrush(kAmber); p.drawEllipse(c); Label(p, c.toRect(), "A", 13, Qt::black, Qt::AlignCenter, true); return;
      case 2: p.setBrush(kAccent); p.drawEllipse(c); Label(p, c.toRect(), "\u2605", 13, Qt::white, Qt::AlignCenter, true); return;
      case 3: {
        p.setBrush(kAmber);
        // These are fixed coordinates within the 24 x 24 picture; they work because Keyed's
        // rectangle starts at (0, 0).
        const QPointF bolt[] = {{13, 2}, {5, 13}, {11, 13}, {9, 22}, {19, 9}, {13, 9}, {16, 2}};
        p.drawPolygon(bolt, 7);
        return;
      }
      case 4: p.setBrush(kGreen); p.drawEllipse(c); Label(p, c.toRect(), "\u266A", 13, Qt::black, Qt::AlignCenter, true); return;
      // Kind 5 ends up here, and so would any other number.
      default: p.setBrush(kRed); p.drawEllipse(c); Label(p, c.toRect(), "M", 13, Qt::white, Qt::AlignCenter, true); return;
    }
  });
}

QImage DragTiles() {
  QImage img(1024, 50, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  for (int n = 0; n < 16; ++n) {
    // Tiles repeat every 64 pixels, so 16 of them fill the 1024 width. Each is 56 wide with a
    // margin of 4 on both sides; the last one, n = 15, runs from 964 to 1020 and shows 16.
    const QRectF tile(n * 64 + 4, 5, 56, 40);
    p.setPen(QPen(kAccent, 2));
    p.setBrush(QColor(20, 40, 70));
    p.drawRoundedRect(tile, 6, 6);
    Label(p, tile.toRect(), QString::number(n + 1), 20, QColor(230, 240, 255), Qt::AlignCenter, true);
  }
  return img;
}

QImage ClientLogo() {
  QImage img(132, 70, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(img.rect(), Qt::black);
  p.setPen(QPen(kAccent, 2));
  p.drawEllipse(QRectF(8, 15, 40, 40));
  // The brush is set only after the outer circle, which therefore stays hollow. Both circles have
  // their centre at (28, 35).
  p.setBrush(kAccentLight);
  p.drawEllipse(QRectF(20, 27, 16, 16));
  Label(p, QRect(54, 10, 76, 30), "DVR", 22, kText, Qt::AlignLeft | Qt::AlignVCenter, true);
  Label(p, QRect(54, 40, 78, 16), "remote viewer", 9, kMuted, Qt::AlignLeft | Qt::AlignVCenter);
  return img;
}

QImage LossPicture() {
  QImage img(352, 240, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(img.rect(), QColor(12, 13, 16));
  p.setPen(QPen(kRed, 3));
  p.drawRoundedRect(QRectF(136, 60, 80, 56), 8, 8);
  // The stroke crosses the frame through its centre, (176, 88), and sticks out a little on both
  // sides.
  p.drawLine(130, 124, 222, 52);
  Label(p, QRect(0, 140, 352, 40), "VIDEO LOSS", 26, kRed, Qt::AlignCenter, true);
  return img;
}

// The LAN site dialog's strip: the labels of its four fields.
QImage LanScreen() {
  // The empty title leaves out the accent bar, so the first label can start at y = 3.
  QImage img = Panel(842, 114, "");
  QPainter p(&img);
  const char* labels[] = {"HOST", "PORT", "ID", "PW"};
  // The rows start at y = 3, 31, 59 and 87. The last one ends at 111, inside the 114 pixel panel.
  for (int i = 0; i < 4; ++i) Label(p, QRect(2, 3 + 28 * i, 30, 24), labels[i], 8, kMuted);
  return img;
}

// The ISDN and PSTN site dialogs' strip: the kind, then a label before each
// of the three columns of fields.
QImage DialScreen(const char* kind) {
  QImage img = Panel(842, 114, "");
  QPainter p(&img);
  Label(p, QRect(4, 3, 56, 24), kind, 10, kAccentLight, Qt::AlignLeft | Qt::AlignVCenter, true);
  // Indexed by column, then row. The empty strings keep the first column at four entries so that
  // one loop can serve all three, and they draw nothing.
  const char* labels[3][4] = {{"TEL", "PORT", "", ""}, {"BAUD", "DATA", "PARITY", "STOP"}, {"FLOW", "INIT", "ID", "PW"}};
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 4; ++row)
      Label(p, QRect(128 + 264 * col - 62, 3 + 28 * row, 58, 24), labels[col][row], 8, kMuted,
            Qt::AlignRight | Qt::AlignVCenter);
  return img;
}

// The notification settings: a label before each check box.
QImage NotificationScreen() {
  QImage img = Panel(300, 112, "NOTIFICATION");
  QPainter p(&img);
  // The number is a row's reference height. Its label starts 2 pixels higher and is 18 tall, so
  // the rows at 38, 58 and 78 cover 36 to 53, 56 to 73 and 76 to 93 without touching.
  const std::pair<int, const char*> rows[] = {{38, "ONE CHANNEL"}, {58, "LOG TEXT"}, {78, "ALARM SOUND"}};
  for (auto [y, text] : rows) Label(p, QRect(4, y - 2, 64, 18), text, 8, kText, Qt::AlignRight | Qt::AlignVCenter);
  return img;
}

// A channel's picture before its first frame arrives.
QImage ChannelPicture() {
  QImage img(64, 50, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(img.rect(), QColor(20, 22, 28));
  p.setPen(QPen(kMuted, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(20, 12, 18, 13), 2, 2);
  // The lens shares the edge x = 38 with the camera body and widens towards x = 45.
  p.drawPolygon(QPolygonF({QPointF(38, 16), QPointF(45, 12), QPointF(45, 25), QPointF(38, 21)}));
  Label(p, QRect(0, 30, 64, 16), "NO IMAGE", 8, kMuted, Qt::AlignCenter, true);
  return img;
}

// The program's icon: a lens.
QImage AppIcon() {
  // Insets of 3 and 11 on the 32 pixel square give circles 26 and 10 across. The larger must be
  // drawn first, since it is filled and would hide the smaller one.
  return Keyed(32, 32, [](QPainter& p, const QRectF& r) {
    p.setPen(QPen(kAccent, 2));
    p.setBrush(QColor(20, 40, 70));
    p.drawEllipse(r.adjusted(3, 3, -3, -3));
    p.setBrush(kAccentLight);
    p.setPen(Qt::NoPen);
    p.drawEllipse(r.adjusted(11, 11, -11, -11));
  });
}

// The cursor of a camera dragged onto a pane: an arrow with a small camera;
// its tip at (2, 2).
QImage DragCursor() {
  return Keyed(32, 32, [](QPainter& p, const QRectF&) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(2, 2), QPointF(2, 18), QPointF(6, 14), QPointF(9, 21), QPointF(11, 20),
                             QPointF(8, 13), QPointF(14, 13)}));
    // Only the brush changes, so the camera keeps the arrow's black outline.
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(14, 18, 12, 9), 2, 2);
    p.drawPolygon(QPolygonF({QPointF(26, 20), QPointF(30, 18), QPointF(30, 27), QPointF(26, 25)}));
  });
}

// "ENG_LOG_CLIENT.TXT": the nine event texts, one line each.
std::string EnglishLogTexts() {
  const std::vector<std::string> texts = dvr::client::DefaultClientLogTexts();
  std::string out;
  // Every text gets a line ending, the last one included, and the order is the one
  // DefaultClientLogTexts returns.
  for (const std::string& t : texts) out += t + "\r\n";
  return out;
}

// "DefWarning.wav": three short beeps, 8-bit mono at 8000 samples a second.
void WriteWarningSound(const std::filesystem::path& path) {
  // One second of samples. In unsigned 8-bit PCM the value 0x80 is silence, so what the loop
  // leaves alone stays quiet.
  std::vector<uint8_t> s(8000, 0x80);
  for (size_t i = 0; i < s.size(); ++i) {
    // A beep starts every 2667 samples, at 0, 2667 and 5334. Three periods make 8001, just over
    // the 8000 samples; with 2666 a fourth beep would begin in the last two.
    const size_t in = i % 2667;
    // A beep lasts 1600 samples, or 0.2 seconds: 988 Hz for the first half, 784 Hz for the second.
    // The swing of 80 around 128 stays within 48 to 208, so the cast to a byte cannot wrap.
    if (in < 1600) s[i] = static_cast<uint8_t>(128 + 80 * std::sin(2 * M_PI * (in < 800 ? 988.0 : 784.0) * double(i) / 8000));
  }
  const dvr::WAVEFORMATEX f = dvr::PcmFormat8Mono(8000);
  dvr::CRiffWaveFile w;
  uint32_t written = 0;
  // The calls run in this order and stop at the first failure. The result of Close counts too, so
  // a sound file that could not be closed properly ends the tool.
  if (w.Open(path.c_str(), &f, dvr::CRiffWaveFile::kWrite) != dvr::S_OK ||
      w.WriteData(static_cast<uint32_t>(s.size()), s.data(), &written) != dvr::S_OK || w.Close() != dvr::S_OK) {
    std::fprintf(stderr, "artwork: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

void WriteBytes(const std::vector<uint8_t>& bytes, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  // Binary mode matters for the log texts, whose line endings are already CR LF and would gain a
  // second CR where text mode translates them.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here as well, because the stream keeps its failed state through the
  // write.
  if (!out) {
    std::fprintf(stderr, "artwork: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

void MakeClientArtwork(const std::filesystem::path& folder) {
  SkinResourceContent content;
  for (const Control& c : kMain) {
    // The id in the table row must equal the key under which the strip is stored, or the row would
    // point at no picture; row 22 uses 622 in both places.
    content.rows[size_t(c.row)] = SkinTableRow{kStripBase + c.row, c.x, c.y, c.w, c.h};
    content.bitmaps[kStripBase + c.row] = BmpBytes(ButtonStrip(c));
  }
  for (int n = 0; n < 16; ++n) {
    // The sixteen channel buttons take rows 6 to 21, the gap that kMain leaves between its rows 5
    // and 22.
    const int row = 6 + n;
    // Four buttons to a line, 38 apart across and 20 down. n = 5 gives row 11 at x = 908, y = 420,
    // labelled 6. The four columns line up with the split buttons above.
    const int x = 870 + (n % 4) * 38, y = 400 + (n / 4) * 20;
    content.rows[size_t(row)] = SkinTableRow{kStripBase + row, x, y, 34, 18};
    content.bitmaps[kStripBase + row] = BmpBytes(ChannelStrip(n + 1, 34, 18));
  }
  // No entry in this table uses row 48, so that row keeps what SkinResourceContent starts with.
  for (const Control& c : kDialogs) {
    content.rows[size_t(c.row)] = SkinTableRow{kStripBase + c.row, c.x, c.y, c.w, c.h};
    content.bitmaps[kStripBase + c.row] = BmpBytes(ButtonStrip(c));
  }
  content.screens[0] = BmpBytes(MainScreen());
  content.screens[1] = BmpBytes(LanScreen());
  content.screens[2] = BmpBytes(DialScreen("ISDN"));
  content.screens[3] = BmpBytes(DialScreen("PSTN"));
  content.screens[4] = BmpBytes(NotificationScreen());
  // A bare panel is enough here, as 196 x 50 has room for the SERVER, CLIENT and CANCEL buttons,
  // which reach x = 191 and y = 37.
  content.screens[5] = BmpBytes(DialogScreen(196, 50, ""));
  // All rows, bitmaps and screens must be set by now, since the bytes are made here once and later
  // changes to content would not reach the files.
  const std::vector<uint8_t> resource = dvr::client::BuildSkinResource(content);
  // Our skin has no translated pictures: every language gets the same one.
  for (int lang = 0; lang < 14; ++lang) WriteBytes(resource, folder / dvr::client::SkinResourceFileName(lang));

  namespace res = dvr::client::res;
  // Numbered pictures go into the res subfolder, which Save creates when it is missing. The loss
  // picture and the logo have names of their own and go directly into the folder.
  auto resPath = [&](int id) { return folder / "res" / (std::to_string(id) + ".bmp"); };
  Save(StatusStrip(false), resPath(res::kConnectionStrip));
  Save(StatusStrip(true), resPath(res::kRecordingStrip));
  // The order of kEventMarks has to match the kinds in Mark, from 0 for blank to 5 for the letter
  // M.
  for (int m = 0; m < 6; ++m) Save(Mark(m), resPath(res::kEventMarks[m]));
  Save(DragTiles(), resPath(res::kDragTiles));
  Save(LossPicture(), folder / res::kLossPicture);
  Save(ClientLogo(), folder / res::kLogo);
  Save(ChannelPicture(), resPath(res::kChannelPicture));
  Save(AppIcon(), resPath(res::kAppIcon));
  Save(DragCursor(), resPath(res::kDragCursor));
  const std::string texts = EnglishLogTexts();
  WriteBytes(std::vector<uint8_t>(texts.begin(), texts.end()), folder / "ENG_LOG_CLIENT.TXT");
  WriteWarningSound(folder / res::kDefaultWarning);
}

}  // namespace art
