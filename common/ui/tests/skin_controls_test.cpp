/*
 * Checks the skin widgets, picture loaders and key filter by comparing returned values and grabbed
 * pixels. Tables of cases drive the pure functions, while widgets are rendered with grab and read
 * back pixel by pixel. Files the loaders need are written into a temporary folder that goes away
 * with the test. main creates the QApplication before the tests run, because Qt widgets cannot
 * exist without one.
 */
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "bmp/bmp_file.h"
#include "ui/key_filter.h"
#include "ui/skin_button.h"
#include "ui/skin_image.h"
#include "ui/skin_progress.h"
#include "ui/skin_slider.h"

namespace dvr::ui {
namespace {

// The application object lives in main().
void App() {}

// Owns a fresh folder for one test: mkdtemp replaces the X's in place and creates the folder, and
// the destructor removes it with everything inside.
class TempDir {
 public:
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "ui-test-XXXXXX").string();
    path_ = ::mkdtemp(t.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A failed ASSERT leaves only this helper, not the calling test, though it still marks that test
// as failed.
void WriteSolid(const std::filesystem::path& p, int w, int h, uint32_t colour) {
  bmp::BmpImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(size_t(w) * h, colour);
  ASSERT_TRUE(bmp::WriteBmpFile(p, img));
}

// The rows cover both ends, the middle, an empty range (0..0), a reversed one (10..3), a lower
// bound above zero, and cutting: 1 of 3 is 33.3, expected as 33.
TEST(Progress, WidthAndPercentNeverDivideByAnEmptyRange) {
  struct Case {
    int pos, lower, upper, width, bar, percent;
  } cases[] = {
      {0, 0, 100, 80, 0, 0},     {50, 0, 100, 80, 40, 50}, {100, 0, 100, 80, 80, 100},
      {7, 0, 0, 80, 0, 0},       {5, 10, 3, 80, 0, 0},     {15, 10, 20, 100, 50, 50},
      {1, 0, 3, 100, 33, 33},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressBarWidth(c.pos, c.lower, c.upper, c.width), c.bar) << c.pos << " " << c.lower << " " << c.upper;
    EXPECT_EQ(ProgressPercent(c.pos, c.lower, c.upper), c.percent);
  }
}

TEST(Progress, FullBarShowsTextInTheColourOverTheBar) {
  App();
  CSkinProgressCtrl bar;
  bar.resize(80, 24);
  bar.SetColours(Qt::blue, Qt::white, Qt::yellow, Qt::black);
  // SetPos returns the position it replaces, so the first call gives the initial 0 and the second
  // 100.
  EXPECT_EQ(bar.SetPos(100), 0);
  EXPECT_EQ(bar.SetPos(100), 100);
  EXPECT_EQ(bar.ShownText(), "100%");
  QImage img = bar.grab().toImage();
  int yellow = 0, white = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      // The mask drops alpha. Only exact colours are counted, so blended glyph edges add to
      // neither.
      QRgb c = img.pixel(x, y) & 0xFFFFFF;
      yellow += c == 0xFFFF00;
      white += c == 0xFFFFFF;
    }
  EXPECT_GT(yellow, 5);   // the text over the bar
  EXPECT_EQ(white, 0);    // no background part at 100%
  bar.SetRange(5, 5);     // empty range: nothing drawn, nothing divided
  bar.SetPos(5);
  (void)bar.grab();
  bar.SetWindowText(" 42 %");
  QString out;
  EXPECT_EQ(bar.GetWindowText(&out, 3), 3);
  EXPECT_EQ(out, " 42");
}

TEST(SkinImage, RefusesOtherFilesAndKeepsThePreviousPicture) {
  App();
  TempDir dir;
  WriteSolid(dir.path() / "good.bmp", 4, 3, 0xFF102030);
  std::ofstream(dir.path() / "text.bmp") << "not a bitmap at all, just text";
  // A valid file but with a 124-byte header: refused by the skin loader.
  {
    std::vector<uint8_t> f;
    ASSERT_TRUE(bmp::ReadWholeFile(dir.path() / "good.bmp", &f));
    // The info header follows a 14-byte file header and starts with its own size, so byte 14 is
    // the low byte of that size; 40 becomes 124 and the pixels stay untouched.
    f[14] = 124;
    std::ofstream(dir.path() / "v5.bmp", std::ios::binary).write(reinterpret_cast<char*>(f.data()), f.size());
  }
  CSkinImage skin;
  QImage blank(8, 8, QImage::Format_RGB32);
  blank.fill(Qt::white);
  {
    QPainter p(&blank);
    skin.Draw(p);  // nothing loaded: nothing drawn
  }
  EXPECT_EQ(blank.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_TRUE(skin.Load(dir.path() / "good.bmp"));
  // Each bad file is tried after good.bmp, so pixel (0, 0) must still be 0x102030 from that load.
  for (const char* bad : {"text.bmp", "v5.bmp", "missing.bmp"}) {
    Status why;
    EXPECT_FALSE(skin.Load(dir.path() / bad, &why)) << bad;
    EXPECT_FALSE(why.message().empty());
    ASSERT_TRUE(skin.loaded());
    EXPECT_EQ(skin.image().pixel(0, 0) & 0xFFFFFF, 0x102030u) << bad;
  }
  CBmpFile logo;
  EXPECT_FALSE(logo.Load(dir.path() / "text.bmp"));
  EXPECT_TRUE(logo.Load(dir.path() / "good.bmp"));
  EXPECT_FALSE(logo.Load(dir.path() / "text.bmp"));
  EXPECT_TRUE(logo.loaded());
}

// The rows fix the order of choice: pressed wins over focused, a focused button without a focused
// picture falls back to normal, and so does a disabled one without a disabled picture.
TEST(SkinButton, FaceChoiceAndMagentaTransparency) {
  struct Case {
    bool pressed, focused, enabled, hasFocused, hasDisabled;
    SkinFace face;
  } cases[] = {
      {true, true, true, true, true, SkinFace::Pressed},   {false, true, true, true, true, SkinFace::Focused},
      {false, true, true, false, true, SkinFace::Normal},  {false, false, false, false, true, SkinFace::Disabled},
      {false, false, false, false, false, SkinFace::Normal},  // disabled picture 0: the normal one
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseSkinFace(c.pressed, c.focused, c.enabled, c.hasFocused, c.hasDisabled), c.face);

  App();
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "res");
  bmp::BmpImage img;
  img.width = 28;
  img.height = 28;
  img.pixels.assign(28 * 28, 0xFF00C000);
  img.pixels[0] = 0xFFFF00FF;  // magenta corner
  ASSERT_TRUE(bmp::WriteBmpFile(dir.path() / "res" / "143.bmp", img));
  SkinLayoutRecord rec{};
  ASSERT_TRUE(CSkinLayout::GetButtonLayout(23, &rec));
  EXPECT_EQ(rec.x, 920);
  // rec is placed below with x still expected at 920, so this refused lookup must leave it alone.
  EXPECT_FALSE(CSkinLayout::GetButtonLayout(51, &rec));
  CSkinButton button;
  rec.normal = 143;
  rec.regionRight = rec.regionBottom = 28;
  EXPECT_TRUE(button.Place(dir.path(), rec));
  EXPECT_EQ(button.geometry(), QRect(920, 702, 28, 28));
  QImage shot = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  // Holds when the corner is transparent or has another colour; only opaque magenta fails.
  EXPECT_EQ(qAlpha(shot.pixel(0, 0)) == 255 && (shot.pixel(0, 0) & 0xFFFFFF) == 0xFF00FF, false);
  EXPECT_EQ(shot.pixel(14, 14) & 0xFFFFFF, 0x00C000u);
}

TEST(KeyFilter, ClosingKeysAreSwallowed) {
  struct Case {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers mods;
    bool dialog, console;
  } cases[] = {
      {QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, true, true},
      {QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, true, false},
      {QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier, true, true},
      {QEvent::KeyRelease, Qt::Key_F4, Qt::NoModifier, true, true},
      {QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, true, false},
      {QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, false, false},
      {QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, false, false},
  };
  for (const auto& c : cases) {
    QKeyEvent e(c.type, c.key, c.mods);
    EXPECT_EQ(KeyFilter::Swallows(KeyFilterKind::Dialog, &e), c.dialog) << c.key;
    EXPECT_EQ(KeyFilter::Swallows(KeyFilterKind::ConsoleWindow, &e), c.console) << c.key;
    // AllKeys makes no exception here: A and Tab, which the other two kinds let through, are
    // swallowed too.
    EXPECT_TRUE(KeyFilter::Swallows(KeyFilterKind::AllKeys, &e));
  }

  App();
  QDialog dialog;
  InstallKeyFilter(&dialog, KeyFilterKind::Dialog);
  dialog.show();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers before it returns, so the next line already sees the outcome.
  QApplication::sendEvent(&dialog, &esc);
  EXPECT_TRUE(dialog.isVisible());
  dialog.close();  // our own code may still close it
  EXPECT_FALSE(dialog.isVisible());
}

TEST(SkinSlider, ShowsTheParentThroughAndKeepsItsFirstSnapshot) {
  App();
  QWidget parent;
  parent.resize(200, 60);
  parent.setAutoFillBackground(true);
  QPalette pal = parent.palette();
  pal.setColor(QPalette::Window, QColor(200, 0, 0));
  parent.setPalette(pal);
  CSkinSlider slider(&parent);
  slider.setGeometry(10, 10, 120, 24);
  parent.show();
  QImage first = slider.grab().toImage();
  EXPECT_TRUE(slider.hasSnapshot());
  // (1, 1) lies left of the groove, which starts at x 4, so it shows the parent: 200 is 0xC8.
  EXPECT_EQ(first.pixel(1, 1) & 0xFFFFFF, 0xC80000u);
  pal.setColor(QPalette::Window, QColor(0, 0, 200));
  parent.setPalette(pal);
  QImage later = slider.grab().toImage();
  // Still red: TakeSnapshot returns early once snapshot_ is set, so the blue does not reach the
  // slider.
  EXPECT_EQ(later.pixel(1, 1) & 0xFFFFFF, 0xC80000u);
}

}  // namespace
}  // namespace dvr::ui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
