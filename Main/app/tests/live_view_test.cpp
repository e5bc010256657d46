// The live view widget: pictures of cameras without signal or not enabled,
// the key colour where video goes, the overlay under the key, and single and
// double clicks told apart on the user-interface thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "app/live_view.h"
#include "drives/test_root.h"
#include "qt_app_test.h"

namespace dvr::recorder {
namespace {

class LiveViewTest : public QtAppTest {
 protected:
  void SetUp() override {
    // Loss picture: solid blue; not-enabled picture: solid green.
    QImage loss(32, 24, QImage::Format_RGB32);
    loss.fill(QColor(0, 0, 255));
    ASSERT_TRUE(loss.save(QString::fromStdString((root.path() / "LossCam.BMP").string()), "BMP"));
    QImage off(32, 24, QImage::Format_RGB32);
    off.fill(QColor(0, 255, 0));
    ASSERT_TRUE(off.save(QString::fromStdString((root.path() / "NonSelectCam.BMP").string()), "BMP"));
    for (int c = 0; c < 16; ++c) cams.enabled[c] = cams.signal[c] = true;
  }
  testing::ScopedMachineRoot root;
  LiveCameras cams;
};

// A live view where the main window holds it: 840 x 630 at (20, 20) of
// 1024 x 768.
struct LiveViewInMainWindow {
  LiveViewInMainWindow(const LiveCameras& cams, const std::filesystem::path& folder) : view(&main, cams, folder) {
    main.resize(1024, 768);
    view.setGeometry(20, 20, 840, 630);
  }
  QWidget main;
  CLiveViewDlg view;
};

TEST_F(LiveViewTest, PanesShowKeyLossAndNotEnabledPictures) {
  CLiveViewDlg view(nullptr, cams, root.path());
  view.resize(400, 300);
  cams.signal[1] = false;
  cams.enabled[2] = false;
  view.SetLayout(2, 0, 4);
  const QImage image = view.Compose();
  EXPECT_EQ(image.pixel(100, 70) & 0xFFFFFF, 0xFF00FFu);  // pane 0: key colour (no overlay)
  EXPECT_EQ(image.pixel(300, 70) & 0xFFFFFF, 0x0000FFu);  // pane 1: loss picture
  EXPECT_EQ(image.pixel(100, 220) & 0xFFFFFF, 0x00FF00u); // pane 2: not enabled
}

TEST_F(LiveViewTest, OverlayShowsOnlyUnderTheKey) {
  COverlayWnd overlay(true, false);
  ASSERT_TRUE(overlay.Open());
  std::array<bool, 16> visible{};
  visible.fill(true);
  overlay.SetLayout(visible, 2, 0, 4);
  std::vector<uint8_t> frame(352 * 240 * 2);
  for (size_t i = 0; i < frame.size(); i += 2) frame[i] = 0x80, frame[i + 1] = 235;  // white picture
  for (int c = 0; c < 4; ++c) overlay.DrawFrame(c, frame.data(), 352, 240);
  CLiveViewDlg view(nullptr, cams, root.path());
  view.resize(704, 480);
  cams.signal[1] = false;
  view.SetOverlay(&overlay);
  view.SetLayout(2, 0, 4);
  const QImage image = view.Compose();
  EXPECT_EQ(image.pixel(100, 100) & 0xFFFFFF, 0xFFFFFFu);  // video
  EXPECT_EQ(image.pixel(500, 100) & 0xFFFFFF, 0x0000FFu);  // loss picture stays on top
}

// Double size: every pane's picture fills its pane, in the layouts whose
// surface is shown larger than the view (1, 3, 5) and the others; the
// titles stay on the pictures.
TEST_F(LiveViewTest, DoubleSizePicturesFillTheirPanes) {
  std::vector<uint8_t> frame(704 * 480 * 2);
  for (size_t i = 0; i < frame.size(); i += 2) frame[i] = 0x80, frame[i + 1] = 235;  // white picture
  std::array<bool, 16> visible{};
  visible.fill(true);
  for (int layout : {1, 2, 3, 4, 5, 9}) {
    COverlayWnd overlay(true, true);
    ASSERT_TRUE(overlay.Open());
    LiveViewInMainWindow window(cams, root.path());
    CLiveViewDlg& view = window.view;
    LiveViewStyle style;
    style.titles = true;
    style.titleColour = 0x0000FF;  // red (0x00BBGGRR)
    for (int c = 0; c < 16; ++c) style.cameraTitles[c] = "TTTTTTTT";
    view.SetStyle(style);
    view.SetOverlay(&overlay);
    const int end = std::min(16, static_cast<int>(LayoutPanes(layout, 840, 630).size()));
    overlay.SetLayout(visible, layout, 0, end);
    view.SetLayout(layout, 0, end);
    for (int c = 0; c < end; ++c) overlay.DrawFrame(c, frame.data(), 704, 480);
    const QImage image = view.Compose();
    for (size_t i = 0; i < view.panes().size(); ++i) {
      const PaneRect& p = view.panes()[i];
      // Inside the border, at each corner of the pane.
      for (const QPoint at : {QPoint(p.left + 8, p.bottom - 9), QPoint(p.right - 9, p.top + 30),
                              QPoint(p.right - 9, p.bottom - 9), QPoint(p.left + 8, p.top + 30)})
        EXPECT_EQ(image.pixel(at) & 0xFFFFFF, 0xFFFFFFu) << "layout " << layout << " pane " << i << " at " << at.x()
                                                          << "," << at.y();
      int red = 0;
      for (int y = p.top + 5; y < p.top + 25; ++y)
        for (int x = p.left + 5; x < p.left + 60; ++x) red += (image.pixel(x, y) & 0xFFFFFF) == 0xFF0000u;
      EXPECT_GT(red, 20) << "layout " << layout << " pane " << i << ": no title";
    }
  }
}

// The view moved off its window: the overlay cannot be placed there, and the
// view says so.
TEST_F(LiveViewTest, OverlayThatCannotBePlacedIsTold) {
  COverlayWnd overlay(true, false);
  ASSERT_TRUE(overlay.Open());
  LiveViewInMainWindow window(cams, root.path());
  CLiveViewDlg& view = window.view;
  int failed = 0;
  view.onOverlayAreaFail = [&] { ++failed; };
  view.SetOverlay(&overlay);
  window.main.show();
  PumpEvents(50);
  EXPECT_EQ(failed, 0);
  ASSERT_TRUE(overlay.position());
  view.move(1100, 20);
  EXPECT_GE(failed, 1);
  EXPECT_FALSE(view.UpdateOverlayArea());
  EXPECT_EQ(overlay.position()->destination, (SurfaceRect{20, 20, 860, 650}));  // where it was
  view.move(40, 30);
  EXPECT_TRUE(view.UpdateOverlayArea());
  EXPECT_EQ(overlay.position()->destination, (SurfaceRect{40, 30, 880, 660}));
}

// Recorded frames mark their camera one after another: the view paints again
// when the event icon shown changes, not for each mark.
TEST_F(LiveViewTest, EventMarksRepaintOnlyWhenTheIconChanges) {
  struct Counting : CLiveViewDlg {
    using CLiveViewDlg::CLiveViewDlg;
    void paintEvent(QPaintEvent* e) override {
      ++paints;
      CLiveViewDlg::paintEvent(e);
    }
    int paints = 0;
  } view(nullptr, cams, root.path());
  LiveViewStyle style;
  style.eventIcon = true;
  view.SetStyle(style);
  view.resize(400, 300);
  view.SetLayout(2, 0, 4);
  view.show();
  auto settle = [] {
    for (int n = 0; n < 5; ++n) QApplication::processEvents();
  };
  QElapsedTimer shown;
  shown.start();
  while (view.paints == 0 && shown.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_GT(view.paints, 0);
  settle();
  const int before = view.paints;
  view.MarkEvent(1, 3);
  settle();
  EXPECT_EQ(view.paints, before + 1);
  view.MarkEvent(1, 3);
  settle();
  EXPECT_EQ(view.paints, before + 1);
  view.MarkEvent(1, 0);  // the icon goes
  settle();
  EXPECT_EQ(view.paints, before + 2);
}

// The switching camera's red border and the sound camera's green one (blue
// where they meet), but none of them on the USB capture box: it has one camera.
TEST_F(LiveViewTest, TheUsbBoxShowsNoSwitchingOrSoundColour) {
  struct Case {
    bool usbBox;
    int switching, sound;
    QRgb colour;  // of the border asked for
  };
  const Case cases[] = {{false, 0, -1, 0xFF0000}, {false, 1, 0, 0x00FF00}, {false, 0, 0, 0x0000FF},
                        {true, 0, -1, 0xFF0000},  {true, 1, 0, 0x00FF00},  {true, 0, 0, 0x0000FF}};
  for (const Case& c : cases) {
    CLiveViewDlg view(nullptr, cams, root.path());
    view.resize(400, 300);
    view.SetUsbBox(c.usbBox);
    view.SetSwitchCamera(c.switching, c.sound);
    view.SetLayout(1, 0, 1);
    const QImage image = view.Compose();
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) coloured += (image.pixel(x, y) & 0xFFFFFF) == c.colour;
    if (c.usbBox) EXPECT_EQ(coloured, 0) << std::hex << c.colour;
    else EXPECT_GT(coloured, 2 * 3 * (400 + 300) - 100) << std::hex << c.colour;  // the 3-pixel frame around the pane
    EXPECT_EQ(image.pixel(200, 150) & 0xFFFFFF, 0xFF00FFu);  // the video's key inside
  }
}

// A stored title is drawn as its characters, as a person typed them in
// Setup: the same picture as the text itself drawn at the title's place.
TEST_F(LiveViewTest, TitlesAreDrawnAsTheirCharacters) {
  const struct {
    const char* stored;
    QString shown;
  } cases[] = {{"Entr\xC3\xA9" "e caf\xC3\xA9 \xC3\xA9", QString::fromUtf16(u"Entrée café é")},
               {"\xEC\xA0\x95\xEB\xAC\xB8 \xED\x95\x9C\xEA\xB5\xAD", QString::fromUtf16(u"정문 한국")}};
  for (const auto& c : cases) {
    CLiveViewDlg view(nullptr, cams, root.path());
    view.resize(400, 300);
    view.SetLayout(1, 0, 1);
    QImage want = view.Compose();  // without titles
    LiveViewStyle style;
    style.titles = true;
    style.titleColour = 0x00FFFF;  // yellow (0x00BBGGRR)
    style.cameraTitles[0] = c.stored;
    view.SetStyle(style);
    const QImage drawn = view.Compose();
    QPainter p(&want);
    QFont font("MS UI Gothic");
    font.setPixelSize(15);
    font.setStyleStrategy(QFont::NoAntialias);
    p.setFont(font);
    p.setPen(QColor(255, 255, 0));
    const PaneRect& r = view.panes()[0];
    p.drawText(QRect(r.left + 5, r.top + 5, r.width() - 10, 20), Qt::AlignLeft | Qt::TextSingleLine, c.shown);
    p.end();
    EXPECT_EQ(drawn, want) << c.stored;
  }
}

TEST_F(LiveViewTest, ClicksAreToldApartOnTheUiThread) {
  CLiveViewDlg view(nullptr, cams, root.path());
  view.resize(400, 300);
  view.SetLayout(2, 0, 4);
  std::vector<std::pair<ClickKind, int>> got;
  view.onClick = [&](ClickKind k, int cam) { got.emplace_back(k, cam); };
  auto press = [&](QEvent::Type type, Qt::MouseButton b, QPoint p) {
    QMouseEvent e(type, p, view.mapToGlobal(p), b, b, Qt::NoModifier);
    QApplication::sendEvent(&view, &e);
  };
  press(QEvent::MouseButtonPress, Qt::LeftButton, {300, 50});
  PumpEvents(700);
  press(QEvent::MouseButtonPress, Qt::LeftButton, {50, 200});
  press(QEvent::MouseButtonDblClick, Qt::LeftButton, {50, 200});
  PumpEvents(700);
  press(QEvent::MouseButtonPress, Qt::RightButton, {300, 200});
  press(QEvent::MouseButtonDblClick, Qt::RightButton, {300, 200});
  PumpEvents(700);
  cams.signal[0] = false;  // no camera under the pointer: ignored
  press(QEvent::MouseButtonPress, Qt::LeftButton, {50, 50});
  PumpEvents(700);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::make_pair(ClickKind::SingleLeft, 1));
  EXPECT_EQ(got[1], std::make_pair(ClickKind::DoubleLeft, 2));
  EXPECT_EQ(got[2], std::make_pair(ClickKind::DoubleRight, 3));
}

}  // namespace
}  // namespace dvr::recorder
