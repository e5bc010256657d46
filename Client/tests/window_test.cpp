// The viewer's windows offscreen: the picture button, the main window laid
// out from the skin the build drew, drag and drop between panes, keys that
// must not close it, the notice, layout screenshots, and the program itself.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "console/client_app.h"
#include "console/client_dlg.h"
#include "console/conn_info_dlg.h"
#include "console/event_log_list.h"
#include "console/image_button.h"
#include "console/log_setup_dlg.h"
#include "console/notice_dlg.h"
#include "console/pane_text.h"
#include "console/qt_image.h"
#include "console/row_stretch.h"
#include "console/site_lan_dlg.h"
#include "drives/drive_map.h"
#include "drives/test_root.h"
#include "process/spawn.h"
#include "profile/profile_file.h"
#include "ui/hover_strip.h"
#include "viewer/main_rows.h"
#include "silent_server.h"

namespace dvr::client {
namespace {

namespace fs = std::filesystem;

fs::path BuildDir() {
  const char* bin = std::getenv("DVR_TEST_BINARY_DIR");
  return fs::path(bin ? bin : ".");
}
fs::path ClientFolder() { return BuildDir() / "suite" / "Client"; }

// Lets events run until `done` holds or the deadline passes.
bool PumpUntil(const std::function<bool()>& done, int deadlineMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > deadlineMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

class QtTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "client_window_tests";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
  }
  static inline QApplication* app = nullptr;
};

// --- The picture button ---------------------------------------------------------

QImage FourColours(int w, int h) {
  QImage strip(4 * w, h, QImage::Format_RGB32);
  const QRgb colours[4] = {0xFF101010, 0xFF202020, 0xFF303030, 0xFF404040};
  for (int i = 0; i < 4; ++i) QPainter(&strip).fillRect(i * w, 0, w, h, colours[i]);
  return strip;
}

TEST_F(QtTest, ImageButtonImages) {
  QWidget parent;
  CImageButton b(1096, &parent);
  b.resize(20, 10);
  ASSERT_TRUE(b.CreateImageList(4, 20, 10));
  ASSERT_EQ(b.AddStrip(FourColours(20, 10)), 4);
  EXPECT_TRUE(b.ready());
  // A strip of any width counts as four pictures when it holds them.
  CImageButton wide(1, &parent);
  wide.CreateImageList(4, 20, 10);
  EXPECT_EQ(wide.AddStrip(FourColours(30, 10)), 4);
  CImageButton none(2, &parent);
  EXPECT_EQ(none.AddStrip(FourColours(20, 10)), -1) << "no image list";
  EXPECT_FALSE(none.ready());

  struct Case {
    bool enabled, checkable, checked, hover, pressed;
    int image;
  } cases[] = {{false, true, false, false, false, 2}, {false, false, true, true, false, 3},
               {true, true, true, false, false, 2},   {true, true, false, false, false, 0},
               {true, false, false, true, true, 2},   {true, false, false, true, false, 1},
               {true, false, false, false, true, 0}};
  for (const auto& c : cases) {
    b.setEnabled(c.enabled);
    b.SetState(c.checkable, c.checked);
    b.setDown(c.pressed);
    if (c.hover) {
      QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
      QApplication::sendEvent(&b, &enter);
    } else {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(&b, &leave);
    }
    EXPECT_EQ(b.ShownImage(), c.image) << c.enabled << c.checkable << c.checked << c.hover << c.pressed;
    EXPECT_EQ(b.grab().toImage().pixel(5, 5), FourColours(20, 10).pixel(c.image * 20 + 5, 5));
  }
}

TEST_F(QtTest, ImageButtonNotifiesAndTogglesAfterTheClick) {
  QWidget parent;
  CImageButton b(1080, &parent);
  b.resize(20, 10);
  std::vector<std::pair<int, uint32_t>> sent;
  std::vector<bool> checkedAtClick;
  QObject::connect(&b, &QAbstractButton::clicked, [&] { checkedAtClick.push_back(b.checkedState()); });
  b.SetState(true, false);
  b.SetNotify([&](int id, uint32_t l) { sent.emplace_back(id, l); }, 2);
  Mouse(&b, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  Mouse(&b, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(checkedAtClick.size(), 1u);
  EXPECT_FALSE(checkedAtClick[0]) << "the click handler sees the state before the toggle";
  EXPECT_TRUE(b.checkedState());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], std::make_pair(1080, 0x02010100u));
  EXPECT_EQ(sent[1], std::make_pair(1080, 0x02000100u));
  // Mode 2 sends nothing for the right button, which still toggles.
  Mouse(&b, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton, Qt::RightButton);
  Mouse(&b, QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_FALSE(b.checkedState());
  // Released outside: no toggle.
  Mouse(&b, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  Mouse(&b, QEvent::MouseButtonRelease, {50, 5}, Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(b.checkedState());
  // Mode 1 reports the right button too; a plain button never toggles.
  sent.clear();
  b.SetState(false, false);
  b.SetNotify([&](int id, uint32_t l) { sent.emplace_back(id, l); }, 1);
  Mouse(&b, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton, Qt::RightButton);
  Mouse(&b, QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton, Qt::NoButton);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].second, 0x01010200u);
  EXPECT_EQ(sent[1].second, 0x01000200u);
  EXPECT_FALSE(b.checkedState());
  // Modes other than 1-4 send nothing.
  sent.clear();
  b.SetNotify([&](int id, uint32_t l) { sent.emplace_back(id, l); }, 5);
  Mouse(&b, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  Mouse(&b, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(sent.empty());
}

// --- The main window --------------------------------------------------------------

class MainWindow : public QtTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadSkinResource(ClientFolder(), 0, &skin)) << "the build draws the skin";
    CClientDlg::Options o;
    o.folder = ClientFolder();
    o.languageIndex = 0;
    o.clock = &clock;
    dlg = std::make_unique<CClientDlg>(o, skin);
    ASSERT_TRUE(dlg->Create());
    dlg->show();
    ASSERT_TRUE(PumpUntil([&] { return dlg->isVisible(); }));
  }
  void TearDown() override { dlg.reset(); }

  // Ends the window and makes a new one on the same machine root, as a
  // restart of the program would.
  void Restart() {
    dlg.reset();
    CClientDlg::Options o;
    o.folder = ClientFolder();
    o.clock = &clock;
    dlg = std::make_unique<CClientDlg>(o, skin);
    ASSERT_TRUE(dlg->Create());
  }

  // A server stubbed as connected, its cameras 0 and 1 in panes 0 and 1.
  void ConnectTwoPanes() {
    ServerRecord* s = dlg->model().AddServer(0);
    s->imageOpen = true;
    s->assignedMask = 0x3;
    dlg->model().panes[0].Set(0, 0);
    dlg->model().panes[1].Set(0, 1);
  }

  // The window keeps its settings in the machine root: a root of its own.
  dvr::testing::ScopedMachineRoot root;
  CSkinResource skin;
  VirtualClock clock;
  std::unique_ptr<CClientDlg> dlg;
};

TEST_F(MainWindow, EveryControlAtItsRowsRectangle) {
  EXPECT_EQ(dlg->size(), QSize(1024, 768));
  EXPECT_TRUE(dlg->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(dlg->windowTitle(), "CLIENT");
  const QImage shot = dlg->Snapshot();
  for (int row = 0; row < kMainSkinRows; ++row) {
    SkinTableRow r;
    ASSERT_TRUE(skin.GetSkinTable(row, &r));
    CImageButton* b = dlg->Button(kMainRowControls[static_cast<size_t>(row)].id);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->geometry(), QRect(r.x, r.y, r.width, r.height)) << "row " << row;
    EXPECT_TRUE(b->isVisible()) << "row " << row;
    // What the window shows there is the state picture the button shows.
    const QImage strip = ToQImage(skin.LoadBitmap(r.bitmapId));
    const int state = b->ShownImage();
    const QImage want = strip.copy(state * r.width, 0, r.width, r.height);
    EXPECT_EQ(shot.copy(r.x, r.y, r.width, r.height).convertToFormat(QImage::Format_RGB32), want) << "row " << row;
  }
  EXPECT_FALSE(dlg->Button(1031)->isVisible()) << "REPORT is hidden";
  EXPECT_EQ(dlg->eventLog()->geometry(), QRect(874, 218, 142, 150));
  EXPECT_EQ(dlg->videoArea()->geometry(), QRect(20, 20, 840, 630));
  // The one-pane layout at start: its button latched and disabled, channel 1 too.
  EXPECT_FALSE(dlg->Button(1035)->isEnabled());
  EXPECT_EQ(dlg->Button(1035)->ShownImage(), 2);
  EXPECT_FALSE(dlg->Button(1039)->isEnabled());
  EXPECT_TRUE(dlg->Button(1040)->isEnabled());
  EXPECT_EQ(dlg->Button(1096)->toolTip(), "Monitoring");
  // The logo at (879, 37).
  const QImage logo = QImage(QString::fromStdString((ClientFolder() / "logo.bmp").string()));
  ASSERT_FALSE(logo.isNull());
  EXPECT_EQ(shot.copy(879, 37, 132, 70).convertToFormat(QImage::Format_RGB32), logo.convertToFormat(QImage::Format_RGB32));
}

TEST_F(MainWindow, DragPaneOneOntoPaneTwoSwapsThem) {
  ConnectTwoPanes();
  dlg->model().OnSplitButton(1);
  CVideoPaneDlg* v = dlg->videoArea();
  // A 3-pixel move starts no drag; the release drops nothing.
  Mouse(v, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  Mouse(v, QEvent::MouseMove, {103, 100}, Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(v->dragging());
  Mouse(v, QEvent::MouseButtonRelease, {103, 100}, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(dlg->model().panes[0].Matches(0, 0));
  // Pane 1 onto pane 2.
  Mouse(v, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  Mouse(v, QEvent::MouseMove, {104, 100}, Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(v->dragging());
  Mouse(v, QEvent::MouseMove, {500, 100}, Qt::NoButton, Qt::LeftButton);
  // While over pane 2 its frame is drawn sunken (dark at its top-left).
  EXPECT_EQ(v->BufferCopy().pixel(421, 100), 0xFF404040u);
  Mouse(v, QEvent::MouseButtonRelease, {500, 100}, Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(v->dragging());
  EXPECT_TRUE(dlg->model().panes[0].Matches(0, 1));
  EXPECT_TRUE(dlg->model().panes[1].Matches(0, 0));
  // Both panes were greyed.
  const QImage buffer = v->BufferCopy();
  EXPECT_EQ(buffer.pixel(200, 150), CVideoPaneDlg::kGrey);
  EXPECT_EQ(buffer.pixel(600, 150), CVideoPaneDlg::kGrey);
}

TEST_F(MainWindow, PressWithoutServerDoesNothing) {
  dlg->model().panes[0].Set(0, 0);
  CVideoPaneDlg* v = dlg->videoArea();
  Mouse(v, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  Mouse(v, QEvent::MouseMove, {300, 100}, Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(v->dragging());
  Mouse(v, QEvent::MouseButtonRelease, {300, 100}, Qt::LeftButton, Qt::NoButton);
}

TEST_F(MainWindow, DoubleClickTogglesFullSizeAndRightClickMarks) {
  ConnectTwoPanes();
  CVideoPaneDlg* v = dlg->videoArea();
  Mouse(v, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  Mouse(v, QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton);
  Mouse(v, QEvent::MouseButtonDblClick, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  Mouse(v, QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton);
  clock.Advance(500);
  ASSERT_TRUE(PumpUntil([&] { return v->fullSize(); }));
  EXPECT_EQ(v->geometry(), QRect(0, 0, 1024, 768));
  EXPECT_EQ(dlg->model().panes[0].rect(), (PaneRect{0, 0, 1024, 768}));
  Mouse(v, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  Mouse(v, QEvent::MouseButtonDblClick, {100, 100}, Qt::LeftButton, Qt::LeftButton);
  clock.Advance(500);
  ASSERT_TRUE(PumpUntil([&] { return !v->fullSize(); }));
  EXPECT_EQ(v->geometry(), QRect(20, 20, 840, 630));
  // A right click marks the pane for recording.
  Mouse(v, QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton);
  clock.Advance(500);
  ASSERT_TRUE(PumpUntil([&] { return dlg->model().paneRecord[0] == 1; }));
  EXPECT_EQ(v->BufferCopy().pixel(840 - 2 - 8, 2 + 8), 0xFFFF0000u);
}

TEST_F(MainWindow, CaptionSitsInThePanesBottom) {
  ConnectTwoPanes();
  dlg->model().OnSplitButton(3);
  dlg->DrawPaneCaption(1, 0, 1);
  // Pane 2 of 4 x 4 on 840 x 630: (210, 0)-(420, 157); the caption's light
  // text lies in its bottom 20 pixels only.
  const QImage b = dlg->videoArea()->BufferCopy();
  const QRgb light = qRgb(0xFF, 0xC1, 0xC1);
  int inside = 0, above = 0;
  for (int y = 0; y < 157; ++y)
    for (int x = 210; x < 420; ++x)
      if (b.pixel(x, y) == light) ++(y >= 157 - 20 ? inside : above);
  EXPECT_GT(inside, 5);
  EXPECT_EQ(above, 0);
  dlg->DrawPaneCaption(1, 5, 1);  // no such server: nothing
  dlg->DrawPaneCaption(9, 0, 1);
}

// The site's and the camera's names are drawn as their characters; a name
// that fills its record with its last character cut shows the whole ones:
// the same picture as the text itself laid at the caption's place.
TEST_F(MainWindow, CaptionsShowTheNamesCharacters) {
  ConnectTwoPanes();
  dlg->model().OnSplitButton(3);
  ServerRecord* s = dlg->model().Server(0);
  std::strcpy(s->names.server_name, "Entr\xC3\xA9" "e");
  std::string name;
  while (name.size() < sizeof s->names.camera_name[1] - 1) name += "\xED\x95\x9C";  // 한
  name.resize(sizeof s->names.camera_name[1] - 1);  // ten of them, the eleventh cut after its first byte
  std::memcpy(s->names.camera_name[1], name.c_str(), name.size() + 1);
  QImage want = dlg->videoArea()->BufferCopy();
  dlg->DrawPaneCaption(1, 0, 1);
  // Pane 2 of 4 x 4 on 840 x 630: (210, 0)-(420, 157).
  const QRect box = QRect(210 + 4, 157 - 20, 210 - 4, 20).adjusted(2, 2, -2, -2);
  CPaneTexts texts;
  const PaneTextPicture& p = texts.Picture(QString::fromUtf16(u"Entrée : 한한한한한한한한한한"), box.size(),
                                           Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine);
  LayOver(&want, box.topLeft() + p.offset, p.picture);
  EXPECT_EQ(dlg->videoArea()->BufferCopy(), want);
}

TEST_F(MainWindow, PicturesStretchUprightAndTextsLayOver) {
  CVideoPaneDlg* v = dlg->videoArea();
  // 2 x 2 pixels as the decoder leaves them (fourth byte 0): rows red, blue.
  const uint32_t picture[4] = {0x00FF0000, 0x00FF0000, 0x000000FF, 0x000000FF};
  const auto* bytes = reinterpret_cast<const uint8_t*>(picture);
  struct Case {
    QRect target;
    bool bottomUp;
    QPoint at;
    QRgb want;
  } cases[] = {
      {{10, 10, 4, 6}, false, {10, 10}, 0xFFFF0000}, {{10, 10, 4, 6}, false, {13, 12}, 0xFFFF0000},
      {{10, 10, 4, 6}, false, {13, 13}, 0xFF0000FF}, {{10, 10, 4, 6}, true, {10, 10}, 0xFF0000FF},
      {{10, 10, 4, 6}, true, {12, 15}, 0xFFFF0000},  {{10, 10, 2, 2}, false, {11, 11}, 0xFF0000FF},
      {{10, 10, 1, 1}, false, {10, 10}, 0xFF0000FF},  // shrunk: the pixel under the centre
      {{-3, -3, 4, 4}, false, {0, 0}, 0xFF0000FF},    // cut at the buffer's edge
      {{838, 628, 8, 8}, false, {839, 629}, 0xFFFF0000},
  };
  for (const Case& c : cases) {
    v->StretchPicture(c.target, bytes, 2, 2, c.bottomUp);
    EXPECT_EQ(v->BufferCopy().pixel(c.at), c.want) << c.target.x() << "," << c.target.width() << " " << c.bottomUp;
  }
  v->StretchPicture({2000, 0, 4, 4}, bytes, 2, 2, false);  // outside: nothing

  // A kept text picture laid over black: opaque pixels replace, half ones mix.
  QImage text(3, 1, QImage::Format_ARGB32_Premultiplied);
  text.setPixel(0, 0, qRgba(0xFF, 0xC1, 0xC1, 0xFF));
  text.setPixel(1, 0, qRgba(0x40, 0x40, 0x40, 0x80));
  text.setPixel(2, 0, 0);
  v->StretchPicture({100, 100, 3, 1}, reinterpret_cast<const uint8_t*>(std::array<uint32_t, 3>{}.data()), 3, 1, false);
  v->LayPicture({100, 100}, text);
  const QImage b = v->BufferCopy();
  EXPECT_EQ(b.pixel(100, 100), qRgb(0xFF, 0xC1, 0xC1));
  EXPECT_EQ(b.pixel(101, 100), qRgb(0x40, 0x40, 0x40));
  EXPECT_EQ(b.pixel(102, 100), qRgb(0, 0, 0));
  v->LayPicture({838, 629}, text);  // cut at the edge, half over the red left there
  EXPECT_EQ(v->BufferCopy().pixel(839, 629), qRgb(0xBF, 0x40, 0x40));

  // The same text in the same box is drawn once.
  CPaneTexts texts;
  const PaneTextPicture& first = texts.Picture("12:00:00", {100, 20}, Qt::AlignHCenter);
  // Cut to its drawn pixels, which lie inside the box and its shadow's pixel.
  const QRect drawn(first.offset, first.picture.size());
  EXPECT_FALSE(drawn.isEmpty());
  EXPECT_TRUE(QRect(0, 0, 101, 21).contains(drawn));
  EXPECT_LT(drawn.width(), 90);
  EXPECT_GT(drawn.left(), 0) << "centred";
  EXPECT_EQ(&texts.Picture("12:00:00", {100, 20}, Qt::AlignHCenter), &first);
  texts.Picture("12:00:01", {100, 20}, Qt::AlignHCenter);
  EXPECT_EQ(texts.kept(), 2u);

  // A place keeps its text's picture while the text stays; a new text there
  // gets its own.
  CPlacedTexts placed;
  int made = 0;
  const auto make = [&](const char* t) {
    return [&made, t] {
      ++made;
      return QString(t);
    };
  };
  const QRect place(0, 0, 100, 20);
  const qint64 kept = placed.At(place, "12:00:00", Qt::AlignHCenter, texts, make("12:00:00")).picture.cacheKey();
  EXPECT_EQ(placed.At(place, "12:00:00", Qt::AlignHCenter, texts, make("12:00:00")).picture.cacheKey(), kept);
  EXPECT_EQ(made, 1);
  EXPECT_NE(placed.At(place, "12:00:02", Qt::AlignHCenter, texts, make("12:00:02")).picture.cacheKey(), kept);
  EXPECT_EQ(placed.At(place.translated(0, 50), "12:00:00", Qt::AlignHCenter, texts, make("12:00:00")).picture.cacheKey(),
            kept);
  EXPECT_EQ(made, 3);
}

TEST_F(MainWindow, WidePicturesStretchAndTextsLayOverPixelByPixel) {
  CVideoPaneDlg* v = dlg->videoArea();
  // 40 x 4 pixels, each its own colour, into 19 x 9: columns picked, rows repeated.
  std::vector<uint32_t> picture(40 * 4);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint32_t(i * 0x010203u) & 0x00FFFFFFu;
  const QRect target(30, 40, 19, 9);
  for (const bool bottomUp : {false, true}) {
    v->StretchPicture(target, reinterpret_cast<const uint8_t*>(picture.data()), 40, 4, bottomUp);
    const QImage b = v->BufferCopy();
    for (int y = 0; y < target.height(); ++y)
      for (int x = 0; x < target.width(); ++x) {
        int row = (2 * y + 1) * 4 / (2 * target.height());
        if (bottomUp) row = 3 - row;
        const int column = (2 * x + 1) * 40 / (2 * target.width());
        ASSERT_EQ(b.pixel(target.x() + x, target.y() + y), picture[size_t(row * 40 + column)] | 0xFF000000u)
            << x << "," << y << " " << bottomUp;
      }
  }

  // Every alpha over every shade, 37 pixels a row: the same bytes as source
  // over, s + d x (255 - a) / 255 rounded, gives.
  QImage text(37, 8, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < text.height(); ++y)
    for (int x = 0; x < text.width(); ++x) {
      const int a = (x * 7 + y * 37) % 256;
      text.setPixel(x, y, qRgba(a * x / 37, a * y / 8, a / 2, a));
    }
  const QImage under = v->BufferCopy();
  v->LayPicture(target.topLeft(), text);
  const QImage over = v->BufferCopy();
  const auto mix = [](int s, int d, int a) {
    const int t = d * (255 - a) + 128;
    return s + ((t + (t >> 8)) >> 8);
  };
  for (int y = 0; y < text.height(); ++y)
    for (int x = 0; x < text.width(); ++x) {
      const QRgb s = text.pixel(x, y), d = under.pixel(target.x() + x, target.y() + y);
      const int a = qAlpha(s);
      ASSERT_EQ(over.pixel(target.x() + x, target.y() + y),
                qRgb(mix(qRed(s), qRed(d), a), mix(qGreen(s), qGreen(d), a), mix(qBlue(s), qBlue(d), a)))
          << x << "," << y;
    }
}

// Every stretch of a row gives each target pixel the picture's pixel under its
// centre, whichever way the row is made, and reads only the row's own pixels
// (each row is a buffer of its own, so a read past it shows under the
// address sanitizer).
TEST(RowStretch, EachTargetPixelIsThePixelUnderItsCentre) {
  using Path = CRowStretch::Path;
  const bool avx2 =
#if defined(__x86_64__)
      __builtin_cpu_supports("avx2");
#else
      false;
#endif
  struct Case {
    int width, targetWidth, skip, count;
    Path path;  // with AVX2
  } cases[] = {
      {352, 206, 0, 206, Path::kPick},   // sixteen panes
      {352, 415, 0, 415, Path::kPick},   // nine panes: wider
      {352, 176, 0, 176, Path::kPick},   // half
      {352, 206, 37, 150, Path::kPick},  // cut at the buffer's edge
      {704, 206, 0, 206, Path::kGather}, // less than half
      {40, 19, 0, 19, Path::kPick},      {40, 17, 0, 17, Path::kGather},
      {9, 23, 0, 23, Path::kPick},
      {17, 16, 0, 16, Path::kPick},      {5, 3, 0, 3, Path::kPick},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> row(size_t(c.width));
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint32_t(i * 0x01030507u) & 0x00FFFFFFu;
    CRowStretch stretch;
    stretch.Plan(c.width, c.targetWidth, c.skip, c.count);
    EXPECT_TRUE(stretch.Planned(c.width, c.targetWidth, c.skip, c.count));
    EXPECT_EQ(stretch.path(), avx2 ? c.path : Path::kPlain) << c.width << " to " << c.targetWidth;
    std::vector<uint32_t> out(size_t(c.count));
    stretch.Row(out.data(), row.data());
    for (int x = 0; x < c.count; ++x) {
      const int column = (2 * (x + c.skip) + 1) * c.width / (2 * c.targetWidth);
      ASSERT_EQ(out[size_t(x)], row[size_t(column)] | 0xFF000000u) << c.width << " to " << c.targetWidth << " at " << x;
    }
  }
}

TEST_F(MainWindow, OnlyExitEndsIt) {
  bool ended = false;
  QObject::connect(dlg.get(), &CClientDlg::ended, [&] { ended = true; });
  for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(dlg.get(), &press);
  }
  QKeyEvent altF4(QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier);
  QApplication::sendEvent(dlg.get(), &altF4);
  EXPECT_FALSE(dlg->close()) << "a close request is refused";
  QApplication::processEvents();
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_FALSE(ended);
  QAbstractButton* exit = dlg->Button(1000);
  Mouse(exit, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
  Mouse(exit, QEvent::MouseButtonRelease, {10, 10}, Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(PumpUntil([&] { return ended; }));
  EXPECT_FALSE(dlg->isVisible());
}

TEST_F(MainWindow, ClockPercentAndLamps) {
  dlg->OnTimer(113);
  // White digits on the black clock field.
  const QImage& dc = dlg->memoryDc();
  int white = 0;
  for (int x = 905; x < 985; ++x)
    for (int y = 143; y < 156; ++y) white += dc.pixel(x, y) == 0xFFFFFFFFu;
  EXPECT_GT(white, 20);
  dlg->DrawProgressPercent(10, 2);
  EXPECT_EQ(dlg->memoryDc().pixel(918, 658), qRgb(255, 144, 100));
  dlg->DrawRxLamp(true, false);
  EXPECT_EQ(dlg->model().rxLampState, 1);
  EXPECT_EQ(dlg->memoryDc().pixel(899, 663), qRgb(255, 0, 0));
  dlg->model().connKind = kConnIsdn;
  dlg->DrawTxLamp(true, false);
  EXPECT_EQ(dlg->memoryDc().pixel(885, 627), qRgb(0, 255, 0));
}

TEST_F(MainWindow, RefreshTimerPressesMonitoringOnce) {
  int clicks = 0;
  QObject::connect(dlg->Button(1096), &QAbstractButton::clicked, [&] { ++clicks; });
  dlg->StartRefreshTimer();
  dlg->OnTimer(103);
  ASSERT_TRUE(PumpUntil([&] { return clicks == 1; }));
  dlg->OnTimer(103);
  dlg->OnTimer(103);
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(clicks, 1);
  // Disabled (Monitoring was pressed on the last connection), the press
  // still acts.
  dlg->StopRefreshTimer();
  dlg->Button(1096)->setEnabled(false);
  dlg->model().remoteSearch = 1;
  dlg->StartRefreshTimer();
  dlg->OnTimer(103);
  EXPECT_EQ(dlg->model().remoteSearch, 0);
}

TEST_F(MainWindow, NoticeCountsAndStops) {
  dlg->model().siteHost = "192.168.0.10";
  dlg->ShowConnectProgress();
  CNoticeDlg* n = dlg->notice();
  ASSERT_NE(n, nullptr);
  dlg->OnTimer(114);
  EXPECT_TRUE(n->isVisible());
  EXPECT_EQ(n->messageText(), "Connecting at 192.168.0.10 wait a minutes");
  EXPECT_EQ(n->secondsText(), " 0 Sec");
  for (int i = 0; i < 5; ++i) n->OnSecond();
  EXPECT_EQ(n->secondsText(), " 5 Sec");
  // Later ticks keep the first host and the running count.
  dlg->model().siteHost = "other";
  dlg->OnTimer(114);
  EXPECT_EQ(n->secondsText(), " 5 Sec");
  EXPECT_EQ(n->messageText(), "Connecting at 192.168.0.10 wait a minutes");
  for (int i = 5; i < 12; ++i) n->OnSecond();
  EXPECT_EQ(n->secondsText(), "12 Sec");
  EXPECT_EQ(n->position(), 12);
  for (int i = 12; i < 40; ++i) n->OnSecond();
  EXPECT_EQ(n->secondsText(), "40 Sec");
  EXPECT_EQ(n->position(), 30);
  // Keys and a close request leave it.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(n, &esc);
  n->close();
  EXPECT_TRUE(n->isVisible());
  // A failure keeps it with the error's text; success hides it.
  dlg->EndConnectProgress(true, ECONNREFUSED);
  EXPECT_FALSE(n->counting());
  EXPECT_TRUE(n->isVisible());
  EXPECT_EQ(n->messageText(), QString::fromLocal8Bit(std::strerror(ECONNREFUSED)));
  dlg->EndConnectProgress(false, 0);
  EXPECT_FALSE(n->isVisible());
  // Each attempt counts from 0: one that fails at once shows no seconds of
  // the attempt before it.
  dlg->ShowConnectProgress();
  EXPECT_TRUE(n->isVisible());
  EXPECT_EQ(n->secondsText(), " 0 Sec");
  dlg->EndConnectProgress(true, ECONNREFUSED);
  EXPECT_EQ(n->secondsText(), " 0 Sec");
}

// Close on the notice while it counts ends the attempt, not only the
// notice: the server that never answered is let go.
TEST_F(MainWindow, CloseOnTheNoticeEndsTheAttempt) {
  test::SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  dlg->Button(1160)->click();  // LAN
  CSiteLanDlg* lan = dlg->lanDialog();
  ASSERT_TRUE(lan && lan->isVisible());
  lan->hostBox()->setEditText("127.0.0.1");
  lan->portEdit()->setText(QString::number(silent.port()));
  lan->idEdit()->setText("admin");
  lan->passwordEdit()->setText("1234");
  lan->Button(CSiteLanDlg::kConnect)->click();
  CNoticeDlg* n = dlg->notice();
  ASSERT_TRUE(n && n->counting());
  ASSERT_TRUE(dlg->model().Server(0));
  QPushButton* close = n->findChild<QPushButton*>();
  ASSERT_NE(close, nullptr);
  close->click();
  EXPECT_FALSE(n->isVisible());
  EXPECT_FALSE(dlg->model().Server(0));
}

// Screenshots of the four layouts with the notice shown, for a person to look at.
TEST_F(MainWindow, LayoutScreenshots) {
  ConnectTwoPanes();
  dlg->model().siteHost = "192.168.0.10";
  dlg->ShowConnectProgress();
  dlg->OnTimer(114);
  for (int i = 0; i < 7; ++i) dlg->notice()->OnSecond();
  dlg->model().DrawLossImage(dlg->model().GetPaneRect(1), 1);
  const fs::path dir = BuildDir() / "screenshots";
  fs::create_directories(dir);
  const int sizes[4] = {1, 4, 9, 16};
  for (int mode = 0; mode < 4; ++mode) {
    dlg->model().OnSplitButton(mode);
    dlg->model().DrawLossImage(dlg->model().GetPaneRect(1), 1);
    dlg->model().ComputePaneRects();
    PumpUntil([] { return false; }, 30);
    const QImage shot = dlg->Snapshot();
    const fs::path file = dir / ("client_layout_" + std::to_string(sizes[mode]) + ".png");
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string()))) << file;
    // The layout's button is latched, the notice lies over the video area.
    EXPECT_EQ(dlg->Button(1035 + mode)->ShownImage(), 2);
    EXPECT_TRUE(dlg->notice()->isVisible());
  }
}

// --- The dial-up site dialogs ---------------------------------------------------------

std::vector<int> ListPositions(const CDialSiteDlg& d) {
  const DialDialogIds& i = d.ids();
  std::vector<int> out;
  for (int id : {i.port, i.baud, i.dataBits, i.parity, i.stopBits, i.flow}) out.push_back(d.List(id)->currentIndex());
  return out;
}

TEST_F(MainWindow, DialDialogsShowByKindWithDefaultsOrTheLastStoredSite) {
  ASSERT_NE(dlg->isdnDialog(), nullptr);
  ASSERT_NE(dlg->pstnDialog(), nullptr);
  EXPECT_FALSE(dlg->isdnDialog()->isVisible());
  dlg->Button(1162)->click();
  EXPECT_TRUE(dlg->pstnDialog()->isVisible());
  EXPECT_FALSE(dlg->isdnDialog()->isVisible());
  EXPECT_EQ(dlg->model().connKind, kConnPstn);
  EXPECT_EQ(dlg->pstnDialog()->geometry(), QRect(19, 652, 842, 114));
  // COM1, 56000, 8 data bits, no parity, 1 stop bit, no flow control.
  EXPECT_EQ(ListPositions(*dlg->pstnDialog()), (std::vector<int>{0, 10, 4, 2, 0, 2}));
  EXPECT_EQ(dlg->pstnDialog()->List(1012)->currentText(), "56000");
  EXPECT_EQ(dlg->pstnDialog()->List(1004)->count(), 20);
  EXPECT_EQ(dlg->pstnDialog()->Edit(1007)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dlg->pstnDialog()->Edit(1020)->maxLength(), 15);
  EXPECT_EQ(dlg->pstnDialog()->Edit(1008)->maxLength(), 20);
  dlg->Button(1161)->click();
  EXPECT_TRUE(dlg->isdnDialog()->isVisible());
  EXPECT_FALSE(dlg->pstnDialog()->isVisible());
  // The last stored site of each list shows at start.
  {
    SiteLists lists(dlg->sites().file());
    SelectedSite a;
    ApplyDialFields({2, 6, 3, 1, 2, 0, "ATZ", "111", "first", "pw"}, &a);
    ASSERT_TRUE(lists.Remember(kSitePstn, a));
    SelectedSite b;
    ApplyDialFields({4, 12, 4, 1, 0, 1, "AT&F", "0,W123", "second", "pw"}, &b);
    ASSERT_TRUE(lists.Remember(kSitePstn, b));
  }
  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_EQ(ListPositions(*dlg->pstnDialog()), (std::vector<int>{4, 12, 4, 1, 0, 1}));
  EXPECT_EQ(dlg->pstnDialog()->Edit(1011)->text(), "AT&F");
  EXPECT_EQ(dlg->pstnDialog()->Edit(1008)->text(), "0,W123");
  EXPECT_EQ(dlg->pstnDialog()->Edit(1020)->text(), "second");
  // Dial-up passwords are not kept: typed again after a restart.
  EXPECT_EQ(dlg->pstnDialog()->Edit(1007)->text(), "");
  EXPECT_EQ(dlg->isdnDialog()->Edit(1028)->text(), "");
}

TEST_F(MainWindow, DialConnectRefusesEmptyAndUnsafeTextsBeforeStoringAnything) {
  CPstnDlg* d = dlg->pstnDialog();
  struct Case {
    const char* init;
    const char* phone;
    const char* id;
    const char* password;
    const char* message;
  };
  const Case cases[] = {
      {"", "123", "id", "pw", "Input Initialize Command Code"},
      {"ATZ", "", "id", "pw", "Input Telephone Number"},
      {"ATZ", "123", "", "pw", "Input ID"},
      {"ATZ", "123", "id", "", "Input Password"},
      {"ATZ", "123;ATH", "id", "pw", "The telephone number cannot hold line breaks, other control characters or ';'"},
      {"ATZ\r\nATH", "123", "id", "pw", "The initialize command cannot hold line breaks, other control characters or ';'"},
      {"ATZ", "12\x01" "3", "id", "pw", "The telephone number cannot hold line breaks, other control characters or ';'"},
  };
  for (const Case& c : cases) {
    d->SetSiteFields({0, 10, 4, 2, 0, 2, c.init, c.phone, c.id, c.password});
    const size_t before = dlg->messages().size();
    d->OnConnect();
    ASSERT_EQ(dlg->messages().size(), before + 1) << c.message;
    EXPECT_EQ(dlg->messages().back(), c.message);
    EXPECT_EQ(dlg->sites().count(kSitePstn), 0) << c.message;
  }
}

TEST_F(MainWindow, DialConnectStoresTheSiteWithItsInitCutToNineAndSaysSo) {
  CPstnDlg* d = dlg->pstnDialog();
  d->SetSiteFields({1, 10, 4, 1, 0, 2, "ATZE0V1X4&C1", "0,W123 (45) A#", "user", "secret"});
  d->OnConnect();
  ASSERT_EQ(dlg->sites().count(kSitePstn), 1);
  const ClientDialInfo& r = dlg->sites().dial(kSitePstn, 0);
  EXPECT_EQ(FieldText(r.initCommand), "ATZE0V1X4");
  EXPECT_EQ(FieldText(r.phone), "0,W123 (45) A#");
  EXPECT_EQ(r.comPort, 1);
  EXPECT_EQ(r.parity, 1);
  ASSERT_FALSE(dlg->messages().empty());
  EXPECT_NE(dlg->messages().front().find("first 9 characters"), std::string::npos) << dlg->messages().front();
  EXPECT_EQ(dlg->model().connKind, kConnPstn);
  // The selected site dials with what the dialog shows.
  EXPECT_EQ(dlg->engine().site().initCommand, "ATZE0V1X4&C1");
  EXPECT_EQ(dlg->engine().site().comPort, 2u);
  // Connecting again with another password updates the one record.
  d->Edit(1007)->setText("other");
  d->OnConnect();
  EXPECT_EQ(dlg->sites().count(kSitePstn), 1);
}

// The notification settings: OK keeps the switches and writes them under
// CLIENT_LOGSETUP, Cancel writes nothing, and a restarted window reads them.
TEST_F(MainWindow, NotificationSettingsSavedOnOkAndReadBackAfterARestart) {
  const fs::path file = dlg->sites().file();
  auto Bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  CLogSetupDlg* d = dlg->logSetup();
  ASSERT_NE(d, nullptr);
  dlg->Button(ctl::kLogSetup)->click();
  ASSERT_TRUE(d->isVisible());
  for (QCheckBox* b : {d->oneChannel(), d->warningSound(), d->viewText()}) EXPECT_FALSE(b->isChecked());
  EXPECT_EQ(d->soundEdit()->text().toStdString(), (ClientFolder() / "DefWarning.wav").string());

  // The chooser takes .WAV and .wav only.
  struct Choice {
    const char* path;
    bool taken;
  };
  const std::string was = d->settings().soundFile;
  for (const Choice& c : {Choice{"/sounds/bell.Wav", false}, Choice{"/sounds/bell.mp3", false},
                          Choice{"/sounds/bell.wav", true}, Choice{"/sounds/alarm.WAV", true}}) {
    d->ChooseSoundFile(c.path);
    EXPECT_EQ(d->soundEdit()->text().toStdString(), c.taken ? c.path : d->settings().soundFile) << c.path;
    EXPECT_EQ(d->settings().soundFile == c.path, c.taken) << c.path;
  }
  EXPECT_NE(d->settings().soundFile, was);
  d->oneChannel()->setChecked(true);
  d->viewText()->setChecked(true);
  d->okButton()->click();
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(dlg->engine().logSettings().oneChannel, 1);  // the engine reads what OK kept
  {
    const ProfileFile f(file);
    EXPECT_EQ(f.GetInt("CLIENT_LOGSETUP", "ONECHANNEL", -1), 1);
    EXPECT_EQ(f.GetInt("CLIENT_LOGSETUP", "WARNINGSOUND", -1), 0);
    EXPECT_EQ(f.GetInt("CLIENT_LOGSETUP", "VIEWTEXT", -1), 1);
    EXPECT_EQ(f.GetString("CLIENT_LOGSETUP", "WARNINIG SOUND FILE NAME").value_or(""), "/sounds/alarm.WAV");
  }

  // Cancel keeps the switches as they were and writes nothing; a sound file
  // chosen meanwhile stays chosen.
  const std::string saved = Bytes();
  d->ShowSettings();
  d->oneChannel()->setChecked(false);
  d->warningSound()->setChecked(true);
  d->ChooseSoundFile("/sounds/other.wav");
  d->OnCancel();
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(Bytes(), saved);
  EXPECT_EQ(d->settings().oneChannel, 1);
  EXPECT_EQ(d->settings().warningSound, 0);
  d->ShowSettings();
  EXPECT_TRUE(d->oneChannel()->isChecked());
  EXPECT_FALSE(d->warningSound()->isChecked());
  d->OnCancel();

  // A restarted window reads them back.
  ASSERT_NO_FATAL_FAILURE(Restart());
  d = dlg->logSetup();
  d->ShowSettings();
  EXPECT_TRUE(d->oneChannel()->isChecked());
  EXPECT_FALSE(d->warningSound()->isChecked());
  EXPECT_TRUE(d->viewText()->isChecked());
  EXPECT_EQ(d->soundEdit()->text().toStdString(), "/sounds/other.wav");
  EXPECT_EQ(dlg->engine().logSettings().oneChannel, 1);
}

// The connection information list of the dial-up sites: a double click picks
// a row's site, a right double click deletes it and the list is shown again.
TEST_F(MainWindow, ConnectionInformationPicksAndDeletesDialSites) {
  for (const char* phone : {"111", "222", "333"}) {
    SelectedSite a;
    ApplyDialFields({1, 10, 4, 2, 0, 2, "ATZ", phone, "user", "pw"}, &a);
    ASSERT_TRUE(dlg->sites().Remember(kSitePstn, a));
  }
  dlg->Button(1162)->click();  // PSTN
  dlg->Button(ctl::kReport)->click();
  CConnInfoDlg* info = dlg->connInfo();
  ASSERT_TRUE(info->isVisible());
  QTableWidget* list = info->list();
  ASSERT_EQ(list->rowCount(), 3);
  ASSERT_EQ(list->columnCount(), 9);
  EXPECT_EQ(list->item(1, 8)->text(), "222");
  fs::create_directories(BuildDir() / "screenshots");
  info->grab().save(QString::fromStdString((BuildDir() / "screenshots" / "client_connection_information.png").string()));
  auto DoubleClick = [&](int row, Qt::MouseButton button) {
    if (row >= 0) list->selectRow(row);
    else list->clearSelection();
    const QPoint at = row >= 0 ? list->visualItemRect(list->item(row, 0)).center() : QPoint(5, list->viewport()->height() - 5);
    Mouse(list->viewport(), QEvent::MouseButtonDblClick, at, button, button);
  };

  // Without a selected row neither click does anything (the current row
  // stays where the last selection was).
  list->selectRow(2);
  DoubleClick(-1, Qt::LeftButton);
  DoubleClick(-1, Qt::RightButton);
  EXPECT_EQ(dlg->sites().count(kSitePstn), 3);
  EXPECT_EQ(dlg->engine().site().selected, 0u);
  EXPECT_TRUE(info->isVisible());

  DoubleClick(1, Qt::LeftButton);
  EXPECT_EQ(dlg->engine().site().selected, 1u);
  EXPECT_EQ(dlg->engine().site().phone, "222");
  EXPECT_FALSE(info->isVisible());
  EXPECT_EQ(list->rowCount(), 0);

  dlg->Button(ctl::kReport)->click();
  ASSERT_EQ(list->rowCount(), 3);
  DoubleClick(0, Qt::RightButton);
  EXPECT_TRUE(info->isVisible());
  ASSERT_EQ(list->rowCount(), 2);
  EXPECT_EQ(list->item(0, 8)->text(), "222");
  EXPECT_EQ(list->item(1, 8)->text(), "333");
  EXPECT_EQ(dlg->engine().site().selected, 0u);
  SiteLists stored(dlg->sites().file());
  stored.Load();
  ASSERT_EQ(stored.count(kSitePstn), 2);
  EXPECT_EQ(FieldText(stored.dial(kSitePstn, 0).phone), "222");
}

// --- The program --------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::optional<int> Wait(int deadlineMs) {
    for (int waited = 0; waited < deadlineMs; waited += 10) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
};

TEST(ClientProgram, WritesItsWindowOnRequestAndStaysSingle) {
  testing::ScopedMachineRoot root;
  const fs::path exe = ClientFolder() / "Client";
  const fs::path png = root.path() / "client.png";
  ::setenv("DVR_CLIENT_SNAPSHOT", png.c_str(), 1);
  Child first;
  ASSERT_TRUE(SpawnProgram(exe, {}, SpawnOptions{ClientFolder()}, &first.pid));
  // Once the window is published in the instance lock, it can be asked.
  const fs::path lock = RootRunDir() / "CLIENT.lock";
  auto published = [&] {
    std::ifstream in(lock);
    std::string line;
    std::getline(in, line);
    return line.find(' ') != std::string::npos;
  };
  for (int i = 0; i < 2000 && !published(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(published()) << "the window was never published";
  ::kill(first.pid, SIGUSR1);
  bool written = false;
  for (int i = 0; i < 2000 && !written; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    written = fs::exists(png);
  }
  ::unsetenv("DVR_CLIENT_SNAPSHOT");
  ASSERT_TRUE(written) << "no window written";
  QImage shot(QString::fromStdString(png.string()));
  EXPECT_EQ(shot.size(), QSize(1024, 768));

  // The second from another login's environment (a run-time folder of its
  // own): the instance is the machine root's all the same.
  const fs::path login = root.path() / "login";
  fs::create_directory(login);
  fs::permissions(login, fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", login.c_str(), 1);
  Child second;
  ASSERT_TRUE(SpawnProgram(exe, {}, SpawnOptions{ClientFolder()}, &second.pid));
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(second.Wait(20000), 0) << "a second start ends at once";
  EXPECT_FALSE(first.Wait(0)) << "the first keeps running";
}

TEST(ClientProgram, EndsWithoutItsSkin) {
  testing::ScopedMachineRoot root;
  // A copy of the program in a folder without the skin resource.
  const fs::path dir = root.path() / "Client";
  fs::create_directories(dir);
  fs::copy_file(ClientFolder() / "Client", dir / "Client");
  Child c;
  ASSERT_TRUE(SpawnProgram(dir / "Client", {}, SpawnOptions{dir}, &c.pid));
  EXPECT_EQ(c.Wait(20000), 1);
}

}  // namespace
}  // namespace dvr::client
