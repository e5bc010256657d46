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
