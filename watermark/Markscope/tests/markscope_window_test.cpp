// The viewer's window offscreen, on the skins the artwork tool drew.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <filesystem>

#include "bitmap_wnd.h"
#include "dib_draw.h"
#include "markscope_dlg.h"
#include "markscope_layout.h"
#include "progress_dlg.h"
#include "ui/skin_bitmap.h"
#include "viewer_button.h"
#include "wm_test_images.h"

namespace {

using namespace dvr::markscope;
namespace fs = std::filesystem;

// The folder comes from DVR_TEST_BINARY_DIR; without it the current folder is used. The skins are
// read from below it and the grabbed pictures are saved into it.
fs::path BuildDir() {
  const char* bin = std::getenv("DVR_TEST_BINARY_DIR");
  return fs::path(bin ? bin : ".");
}
fs::path SkinDir() { return BuildDir() / "suite" / "Markscope"; }

// QApplication keeps references to argc and argv, so both are static and live as long as it does.
// The first call builds the application and later calls return the same one; a test must call this
// before it touches widgets or pixmaps.
QApplication& App() {
  static int argc = 1;
  static char name[] = "markscope_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// The marked scene with a red square over (100, 100) to (150, 150).
wmtest::Bytes EditedScene(int w, int h) {
  // The scene is marked first and painted afterwards, so the mark no longer holds under the
  // square.
  wmtest::Bytes b = wmtest::Marked(wmtest::Scene(w, h));
  // Both ends are included, so the square is 51 x 51 pixels. Pixel bytes are stored blue, green,
  // red, which makes 0, 0, 255 pure red.
  for (int y = 100; y <= 150; ++y)
    for (int x = 100; x <= 150; ++x) {
      const size_t at = wmtest::PixelOffset(b, x, y);
      b[at] = 0;
      b[at + 1] = 0;
      b[at + 2] = 255;
    }
  return b;
}

// Shows a new window for each test and replaces its two blocking dialogs by hooks: messages are
// collected in `shown`, and the file chooser answers with `chosen`. A test can therefore call the
// window's handlers directly and look at what they would have told the user.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    dlg = std::make_unique<CMarkscopeDlg>(SkinDir(), 0);
    dlg->SetHooks({[this](const QString& caption, const Message& m) { shown.emplace_back(caption, m); },
                   [this] { return chosen; }});
    dlg->show();
  }
  QString Write(const char* name, const wmtest::Bytes& bytes) {
    wmtest::WriteFile(dir.path / name, bytes);
    return QString::fromStdString((dir.path / name).string());
  }
  // Runs the event loop until `done` or 5 s.
  template <typename F>
  bool WaitFor(F done) {
    // Timers of the window fire only while events are processed here. `done` is asked once more
    // after the loop, so a condition that comes true in the last slice still counts.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
  }
  wmtest::TempFolder dir;
  std::unique_ptr<CMarkscopeDlg> dlg;
  std::vector<std::pair<QString, Message>> shown;
  QString chosen;
};

TEST_F(Window, SkinShapeAndPlaces) {
  ASSERT_TRUE(dlg->created());
  ASSERT_TRUE(dlg->hasSkin()) << "no skins in " << SkinDir();
  EXPECT_EQ(dlg->windowTitle(), "Markscope");
  EXPECT_EQ(dlg->size(), QSize(736, 672));
  EXPECT_FALSE(dlg->mask().contains(QPoint(0, 0))) << "the magenta corner is cut away";
  EXPECT_TRUE(dlg->mask().contains(QPoint(368, 336)));
  // With no picture loaded, a 100 x 100 place is kept in the middle of the width: (736 - 100) / 2
  // = 318.
  EXPECT_EQ(dlg->pictureWindow()->geometry(), QRect(318, 30, 100, 100));
  EXPECT_EQ(dlg->openButton()->geometry(), QRect(80, 628, 114, 24));
  EXPECT_EQ(dlg->checkButton()->geometry(), QRect(200, 628, 114, 24));
  EXPECT_EQ(dlg->flashButton()->geometry(), QRect(320, 628, 114, 24));
  EXPECT_EQ(dlg->exitButton()->geometry(), QRect(510, 628, 114, 24));
  // ShownImage() gives -1 when the strip was not loaded, so 0 also proves that the pictures are
  // there.
  EXPECT_EQ(dlg->openButton()->ShownImage(), 0);
  dlg->flashButton()->SetImageSet(1);
  EXPECT_EQ(dlg->flashButton()->ShownImage(), 3) << "the flash strip has six pictures";
  EXPECT_FALSE(dlg->windowIcon().isNull());
}

TEST_F(Window, PicturePlacement) {
  ASSERT_TRUE(dlg->OpenFile(Write("d1.bmp", wmtest::Marked(wmtest::Scene(704, 576)))));
  EXPECT_EQ(dlg->pictureWindow()->geometry(), QRect(8, 30, 704, 576));
  ASSERT_TRUE(dlg->OpenFile(Write("cif.bmp", wmtest::Marked(wmtest::Scene(352, 288)))));
  // Across, the smaller picture is centred on the place of the larger one: 8 + (704 - 352) / 2 =
  // 184. Down, it is not: its top is (576 - 288) / 2 = 144, without the 30 that the larger picture
  // starts at. Both values are fixed here, so a change to the centring shows up.
  EXPECT_EQ(dlg->pictureWindow()->geometry(), QRect(184, 144, 352, 288));
  EXPECT_TRUE(shown.empty());
}

TEST_F(Window, OpenCancelledKeepsThePicture) {
  chosen = Write("d1.bmp", wmtest::Marked(wmtest::Scene(704, 576)));
  dlg->OnOpenBitmap();
  ASSERT_TRUE(dlg->doc().imageLoaded());
  // An empty name is how the chooser hook reports a cancelled dialog.
  chosen.clear();
  dlg->OnOpenBitmap();
  EXPECT_TRUE(dlg->doc().imageLoaded());
}

TEST_F(Window, CleanPictureSaysSoAndHidesTheProgress) {
  ASSERT_TRUE(dlg->OpenFile(Write("clean.bmp", wmtest::Marked(wmtest::Scene(704, 576)))));
  dlg->OnFlashRegions();
  EXPECT_FALSE(dlg->flashTimer().isActive()) << "flash does nothing before a check";
  dlg->OnCheckWaterMark();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "Markscope");
  EXPECT_EQ(shown[0].second.text, "There is no area falsified.");
  // The check creates the progress dialog and leaves it hidden, so the pointer is set from here
  // on; where no check has run it is still null.
  ASSERT_NE(dlg->progressDialog(), nullptr);
  EXPECT_FALSE(dlg->progressDialog()->isVisible());
  EXPECT_TRUE(dlg->checkButton()->isEnabled());
  // After a check that found nothing there are no regions to flash, so the button still starts no
  // timer.
  dlg->OnFlashRegions();
  EXPECT_FALSE(dlg->flashTimer().isActive());
}

TEST_F(Window, EightBitFileIsRefusedBeforeAnyCheck) {
  // 54 header bytes, a colour table of 256 x 4 = 1024 bytes and 4 rows of 8 bytes, which need no
  // padding: 1110 bytes in all.
  wmtest::Bytes eight(54 + 1024 + 8 * 4, 0x20);
  const wmtest::Bytes head = wmtest::Scene(8, 4);
  std::copy(head.begin(), head.begin() + 54, eight.begin());
  // The headers come from a 24-bit scene of the same 8 x 4 size, so the fields that depend on the
  // depth are rewritten: bits per pixel, pixel offset, pixel bytes and file size. The file is then
  // a well-formed bitmap, and its depth is the reason for the refusal.
  wmtest::PutU16(eight, 28, 8);
  wmtest::PutU32(eight, 10, 54 + 1024);
  wmtest::PutU32(eight, 34, 8 * 4);
  wmtest::PutU32(eight, 2, uint32_t(eight.size()));
  chosen = Write("eight.bmp", eight);
  dlg->OnOpenBitmap();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].second.text, "File Open Errors");
  EXPECT_NE(shown[0].second.detail.find("24-bit"), std::string::npos) << shown[0].second.detail;
  EXPECT_FALSE(dlg->doc().imageLoaded());
  dlg->OnCheckWaterMark();
  EXPECT_EQ(shown.size(), 1u) << "no check, so no verdict";
  EXPECT_EQ(dlg->progressDialog(), nullptr);
}

// Green pixels of a grab, as a bounding box (empty when none).
QRect GreenBox(const QImage& shot) {
  // A null rectangle united with another gives the other, so the first green pixel sets the box
  // and later ones stretch it.
  QRect box;
  const QImage rgb = shot.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      if ((rgb.pixel(x, y) & 0xFFFFFF) == 0x00FF00) box |= QRect(x, y, 1, 1);
  return box;
}

TEST_F(Window, EditedPictureIsFramedAndFlashes) {
  ASSERT_TRUE(dlg->OpenFile(Write("edited.bmp", EditedScene(704, 576))));
  dlg->OnCheckWaterMark();
  // A check that finds regions shows no message; the frames are the answer.
  EXPECT_TRUE(shown.empty());
  ASSERT_TRUE(dlg->doc().regionsFound());
  EXPECT_FALSE(dlg->progressDialog()->isVisible()) << "hidden at the end of the grouping";
  EXPECT_EQ(dlg->progressDialog()->position(), 0);

  const QImage framed = dlg->grab().toImage();
  // The saved picture is for looking at; the result of save() is not tested, so a failed save does
  // not fail the test.
  framed.save(QString::fromStdString((BuildDir() / "markscope_framed.png").string()));
  // The edit sits at (100, 100)-(150, 150) of the picture, drawn at (8, 30).
  const QRect edit(108, 130, 51, 51);
  const QRect green = GreenBox(framed);
  ASSERT_FALSE(green.isEmpty());
  // The two checks bracket the frame. The edit covers 108 to 158 across, so the green must start
  // at 106 to 109 and end at 157 to 160; the same margins hold for 130 to 180 down.
  EXPECT_TRUE(green.adjusted(-1, -1, 1, 1).contains(edit)) << "frame around the edit";
  EXPECT_TRUE(edit.adjusted(-2, -2, 2, 2).contains(green)) << "and nowhere else";
  // Stored picture: the edit is red.
  EXPECT_EQ(framed.pixel(edit.center()) & 0xFFFFFF, 0xFF0000u);

  dlg->OnFlashRegions();
  EXPECT_TRUE(dlg->flashTimer().isActive());
  EXPECT_EQ(dlg->flashTimer().interval(), 700);
  EXPECT_EQ(dlg->flashButton()->imageSet(), 1);
  // At one tick every 700 ms, the 5 s limit leaves room for several ticks.
  ASSERT_TRUE(WaitFor([&] { return dlg->doc().showingMarked(); }));
  const QImage lit = dlg->grab().toImage();
  lit.save(QString::fromStdString((BuildDir() / "markscope_flash.png").string()));
  EXPECT_EQ(lit.pixel(edit.center()) & 0xFFFFFF, 0xFFFFFFu) << "the failing pixels shown white";
  EXPECT_FALSE(GreenBox(lit).isEmpty());
  // Waiting for the stored picture to come back proves that the ticks alternate and do not just
  // switch once.
  ASSERT_TRUE(WaitFor([&] { return !dlg->doc().showingMarked(); }));

  // The same call stops the flash. The timer, the button's picture set and the stored picture must
  // all return together, or the window could stay on the white view.
  dlg->OnFlashRegions();
  EXPECT_FALSE(dlg->flashTimer().isActive());
  EXPECT_EQ(dlg->flashButton()->imageSet(), 0);
  EXPECT_EQ(dlg->grab().toImage().pixel(edit.center()) & 0xFFFFFF, 0xFF0000u);

  // Opening another picture clears the frame and the flash.
  ASSERT_TRUE(dlg->OpenFile(Write("clean.bmp", wmtest::Marked(wmtest::Scene(704, 576)))));
  EXPECT_TRUE(GreenBox(dlg->grab().toImage()).isEmpty());
}

TEST_F(Window, ExitEndsWithCodeOne) {
  dlg->OnExit();
  EXPECT_EQ(dlg->result(), 1);
  EXPECT_FALSE(dlg->isVisible());
  auto other = std::make_unique<CMarkscopeDlg>(SkinDir(), 0);
  other->show();
  // QDialog's own reject() would leave the result at 0, so this holds only as long as the window
  // answers 1 on that path too.
  other->reject();  // Escape or closing the window
  EXPECT_EQ(other->result(), 1);
}

TEST_F(Window, WithoutSkinsAPlainWindow) {
  // An empty folder stands for missing skins: the window must still be created, and an empty mask
  // means that nothing is cut from its rectangle.
  wmtest::TempFolder empty;
  CMarkscopeDlg plain(empty.path, 0);
  EXPECT_TRUE(plain.created());
  EXPECT_FALSE(plain.hasSkin());
  EXPECT_EQ(plain.windowTitle(), "Markscope");
  EXPECT_TRUE(plain.mask().isEmpty());
}

// Rows stored bottom up, padded to 4 bytes; copied 1:1 or stretched.
TEST(DibDraw, CopiesAndStretches) {
  App();
  // 2 x 2: bottom row blue, red; top row green, white (stride 8).
  const uint8_t bits[16] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0};
  QImage canvas(4, 4, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  {
    // A paint device takes one painter at a time, so each block ends its painter before the pixels
    // are read and the next one begins.
    QPainter p(&canvas);
    EXPECT_EQ(WM_DrawDibBits(p, {2, 2}, bits, sizeof bits, QRect(0, 0, 2, 2), QRect(1, 1, 2, 2)), 2);
  }
  EXPECT_EQ(canvas.pixel(1, 1) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(canvas.pixel(2, 1) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(canvas.pixel(1, 2) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(canvas.pixel(2, 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(canvas.pixel(0, 0) & 0xFFFFFF, 0u);
  {
    QPainter p(&canvas);
    // The answer stays 2 although 4 rows are drawn, so it does not follow the height of the
    // destination.
    EXPECT_EQ(WM_DrawDibBits(p, {2, 2}, bits, sizeof bits, QRect(0, 0, 2, 2), QRect(0, 0, 4, 4)), 2);
  }
  EXPECT_EQ(canvas.pixel(0, 0) & 0xFFFFFF, 0x00FF00u);
  // Each source pixel fills a 2 x 2 block, so (1, 1) still belongs to the green one at the top
  // left.
  EXPECT_EQ(canvas.pixel(1, 1) & 0xFFFFFF, 0x00FF00u) << "no smoothing";
  EXPECT_EQ(canvas.pixel(3, 3) & 0xFFFFFF, 0xFF0000u);
  QPainter p(&canvas);
  // The pixels themselves end after 8 + 6 = 14 bytes, but the last row's padding counts as well: 2
  // rows x 8 bytes need 16.
  EXPECT_EQ(WM_DrawDibBits(p, {2, 2}, bits, 15, QRect(0, 0, 2, 2), QRect(0, 0, 2, 2)), 0) << "too few bytes";
}

// The drawn skins have the sizes the window expects, keyed as it reads them.
TEST(Artwork, MarkscopeSkins) {
  App();
  // Button strips are 24 high and a multiple of 114 wide: 342 holds three pictures, and 684 holds
  // the six of the flash button.
  struct Case {
    const char* name;
    int w, h;
  } cases[] = {{"eng_Watermark_Window.BMP", 736, 672}, {"eng_Progres_Window.BMP", 280, 60},
               {"ENG_FILE_NEW.BMP", 342, 24},         {"ENG_Checking_NEW.BMP", 342, 24},
               {"ENG_ZONE_NEW.BMP", 684, 24},         {"ENG_EXIT_NEW.BMP", 342, 24},
               {"res/128.bmp", 32, 32}};
  for (const Case& c : cases) {
    dvr::Status why;
    const QImage img = dvr::ui::LoadBmpImage(SkinDir() / c.name, &why);
    ASSERT_FALSE(img.isNull()) << c.name << ": " << why.message();
    EXPECT_EQ(img.size(), QSize(c.w, c.h)) << c.name;
    // GreenBox() finds the frames by their colour, so green in a skin would be taken for a frame
    // in the window tests.
    EXPECT_TRUE(GreenBox(img).isEmpty()) << c.name << " has the frame's green";
    if (c.h == 24) {
      // Black is the colour that CutBlackKeyedStrip() makes transparent, so the corners of the
      // buttons vanish.
      EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0u) << c.name << ": black corner";
    }
  }
  // The window's corner is magenta instead, the colour its mask leaves out.
  EXPECT_EQ(dvr::ui::LoadBmpImage(SkinDir() / "eng_Watermark_Window.BMP").pixel(0, 0) & 0xFFFFFF, 0xFF00FFu);
}

}  // namespace
