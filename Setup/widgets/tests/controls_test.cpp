// The configuration program's controls: the loss picture's checked loads, the
// placeholder that shows the preview or the loss picture, the preview's
// "Express" renewal on the reference clock, the tooltip combo box and the
// colour swatch.
#include <QListView>
#include <QScrollBar>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "bmp/bmp_file.h"
#include "dib_picture.h"
#include "drives/test_root.h"
#include "loss_picture.h"
#include "qt_test_app.h"
#include "tip_combo.h"

namespace dvr::setup {
namespace {

using testing::Click;
using testing::Key;
using testing::QtTest;

// Fills the whole picture with one colour, so a test can check a single pixel. A failed write is
// reported with EXPECT because ASSERT needs a function that returns void.
std::filesystem::path Write24(const std::filesystem::path& p, int w, int h, uint32_t argb) {
  bmp::BmpImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(static_cast<size_t>(w) * h, argb);
  EXPECT_TRUE(bmp::WriteBmpFile(p, img).ok());
  return p;
}

// Binary mode keeps the header bytes at their file offsets; a file that can't be opened gives an
// empty vector.
std::vector<uint8_t> Bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The temporary stream truncates an existing file and closes at the end of the statement, so the
// bytes are on file before the next load.
void Put(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

using ControlsTest = QtTest;

// A clock whose sleeps end one at a time when the test says so; it keeps
// what each sleep asked for.
class StepGate final : public Clock {
 public:
  int64_t NowMs() const override {
    std::lock_guard<std::mutex> g(mu_);
    return now_;
  }
  SYSTEMTIME LocalTime() const override { return {}; }
  // The request is recorded before the wait, so a test sees it in waits() while the caller is
  // still blocked. The clock moves on by ms only once the sleep ends.
  void SleepMs(int64_t ms) override {
    std::unique_lock<std::mutex> l(mu_);
    waits_.push_back(ms);
    cv_.wait(l, [this] { return open_ > 0 || closed_; });
    // After Close a sleep can end with no step left; the check keeps the count from going below
    // zero.
    if (open_ > 0) --open_;
    now_ += ms;
  }
  // NowMs has released the mutex before SleepMs takes it; holding it across both would deadlock,
  // as std::mutex is not recursive.
  void SleepUntilMs(int64_t deadline) override { SleepMs(deadline - NowMs()); }
  // Answers at once from the predicate: it neither blocks nor moves the clock.
  bool WaitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, int64_t,
                 const std::function<bool()>& pred) override {
    return pred();
  }
  void Step() {
    std::lock_guard<std::mutex> g(mu_);
    // Steps are counted, so one given before its sleep begins is not lost.
    ++open_;
    cv_.notify_all();
  }
  // Stays in force: it ends the sleep in progress and lets later ones through without a step.
  void Close() {
    std::lock_guard<std::mutex> g(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  std::vector<int64_t> waits() const {
    std::lock_guard<std::mutex> g(mu_);
    return waits_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int64_t now_ = 0;
  int open_ = 0;
  bool closed_ = false;
  std::vector<int64_t> waits_;
};

// With "Express" the preview is placed and painted again once for every
// 30.303 ms waited on the reference clock (31 ms of a millisecond clock).
TEST_F(ControlsTest, ExpressRenewsThePreviewOnceForEveryStepOfTheReferenceClock) {
  CPreviewSurface surface;
  ASSERT_TRUE(surface.Open(352, 240));
  QWidget top;
  top.resize(600, 600);
  QWidget dest(&top);
  dest.setGeometry(10, 10, 352, 240);
  top.show();
  CPreviewCompositor preview(surface);
  preview.SetDestination(&dest);
  StepGate gate;
  preview.SetExpress(true, &gate);
  EXPECT_TRUE(preview.expressRunning());
  for (uint64_t step = 1; step <= 3; ++step) {
    // The step-th request shows that the earlier sleeps are over and this one is blocked, so the
    // update count can be checked without a race.
    ASSERT_TRUE(testing::PumpUntil([&] { return gate.waits().size() == step; })) << step;
    EXPECT_EQ(preview.expressUpdates(), step - 1);  // nothing before the step has been waited
    gate.Step();
    ASSERT_TRUE(testing::PumpUntil([&] { return preview.expressUpdates() == step; })) << step;
    EXPECT_TRUE(preview.position());
  }
  // Three steps were given, so a fourth sleep may be blocked here; it has to be let go before
  // Express is switched off.
  gate.Close();
  preview.SetExpress(false);
  EXPECT_FALSE(preview.expressRunning());
  for (int64_t ms : gate.waits()) EXPECT_EQ(ms, 31);
}

TEST_F(ControlsTest, LossPictureLoadsOnlyWholeUncompressed24BitFiles) {
  dvr::testing::ScopedMachineRoot root;
  const auto good = Write24(root.path() / "good.bmp", 8, 4, 0xFF123456);
  const std::vector<uint8_t> bytes = Bytes(good);
  CDibPicture pic;
  EXPECT_TRUE(pic.Load(good));
  EXPECT_EQ(pic.width(), 8);
  // Each case spoils a fresh copy of the good file, so one fault at a time is tested. The offsets
  // are those of the BMP headers: 10 data offset, 14 header size, 28 bits per pixel, 30
  // compression.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
  } cases[] = {
      {"truncated pixels", [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); }},
      {"not BM", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
      {"12-byte header", [](std::vector<uint8_t>& b) { b[14] = 12; }},
      {"8 bits", [](std::vector<uint8_t>& b) { b[28] = 8; }},
      {"compressed", [](std::vector<uint8_t>& b) { b[30] = 1; }},
      {"data offset past the end", [](std::vector<uint8_t>& b) { b[10] = 0xFF, b[11] = 0xFF, b[12] = 0xFF; }},
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
  };
  // The first case starts with the good picture still loaded, so it also shows that a failed load
  // drops the earlier picture.
  for (const Case& c : cases) {
    std::vector<uint8_t> b = bytes;
    c.spoil(b);
    Put(root.path() / "bad.bmp", b);
    EXPECT_FALSE(pic.Load(root.path() / "bad.bmp")) << c.what;
    EXPECT_FALSE(pic.loaded()) << c.what;  // nothing left to draw
  }
  EXPECT_FALSE(pic.Load(root.path() / "missing.bmp"));
}

TEST_F(ControlsTest, PlaceholderShowsThePreviewWithSignalAndTheLossPictureWithout) {
  dvr::testing::ScopedMachineRoot root;
  Write24(root.path() / "LossCam.bmp", 16, 16, 0xFFFF0000);  // red
  LossPictureSource loss(root.path());
  CPreviewSurface surface;
  ASSERT_TRUE(surface.Open(352, 240));
  std::vector<uint8_t> white(352 * 240 * 2);
  // Two bytes a pixel, chroma first: 128 is neutral chroma and 235 is video-range white, which
  // must come out as full RGB white.
  for (size_t i = 0; i < white.size(); i += 2) white[i] = 128, white[i + 1] = 235;
  surface.OnFrame(white.data(), 352, 240);
  QWidget top;
  top.resize(600, 600);
  CPreviewCompositor preview(surface);
  CLossPicture dest(&top, &preview, &loss, false);
  dest.PlaceForStandard(true);
  CLossPicture other(&top, &preview, &loss, false);
  other.setGeometry(0, 0, 100, 100);  // not covered by the destination
  top.show();
  preview.SetDestination(&dest);
  preview.Refresh();
  ASSERT_TRUE(preview.position());
  dest.SetSignal(true);
  other.SetSignal(true);
  // The grab paints the widget into an image; the mask in the checks drops the alpha byte.
  QImage shot = dest.grab().toImage();
  EXPECT_EQ(shot.pixel(100, 100) & 0xFFFFFF, 0xFFFFFFu);  // the preview's white
  EXPECT_EQ(other.grab().toImage().pixel(50, 50) & 0xFFFFFF, 0u);  // key outside the preview: black
  dest.SetSignal(false);
  shot = dest.grab().toImage();
  EXPECT_EQ(shot.pixel(100, 100) & 0xFFFFFF, 0xFF0000u);  // the loss picture
  // Surface closed: black where the key is painted.
  dest.SetSignal(true);
  surface.Close();
  // Closing the surface alone is not what is checked: the grab follows a renewed preview.
  preview.Refresh();
  EXPECT_EQ(dest.grab().toImage().pixel(100, 100) & 0xFFFFFF, 0u);
}

TEST_F(ControlsTest, TipComboShowsWholeItemsAndKeepsTheSelectionWithoutAClick) {
  QWidget top;
  top.resize(400, 400);
  CTipComboBox combo(&top);
  combo.setGeometry(10, 10, 100, 22);
  for (int i = 0; i < 50; ++i) combo.addItem(QString("Protocol number %1").arg(i));
  combo.setCurrentIndex(20);
  top.show();
  // A stored tip returns its index; with 50 items the valid ones are 0 to 49.
  EXPECT_EQ(combo.SetItemTip(3, "Protocol number 3, in full"), 3);
  EXPECT_EQ(combo.SetItemTip(50, "none"), -1);  // the item count itself
  EXPECT_TRUE(combo.ItemTip(50).isEmpty());
  EXPECT_EQ(combo.ItemTip(3), "Protocol number 3, in full");
  combo.SetDropWidth(172);
  // Taken from the list itself, so the test holds for any font. With 16-pixel rows the next line
  // asks for 168 and 160 must be shown.
  const int itemHeight = combo.list()->sizeHintForRow(0);
  combo.SetDropHeight(itemHeight * 10 + itemHeight / 2);  // room for ten and a half
  combo.ShowDropDown(true);
  CTipListCtrl* list = combo.list();
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->width(), 172);
  EXPECT_EQ(list->height() - 2 * list->frameWidth(), itemHeight * 10);  // whole items only
  EXPECT_TRUE(list->verticalScrollBar()->isVisible());
  // Two pixels below the top edge lies in the first visible row. With 50 items and ten shown, the
  // list can scroll far enough to put 20 there.
  EXPECT_EQ(list->indexAt(QPoint(5, 2)).row(), 20);  // the current entry on top
  // Hovering over entries and leaving without a click changes nothing.
  const QPointF over = list->visualRect(list->model()->index(23, 0)).center();
  // No button is held, so this is pure hovering; it goes to the viewport, where item views receive
  // their mouse events.
  QMouseEvent move(QEvent::MouseMove, over, list->viewport()->mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &move);
  // The list's current row follows the mouse while the combo's own index stays at 20 until a
  // choice is made.
  EXPECT_EQ(list->currentIndex().row(), 23);
  combo.ShowDropDown(false);
  EXPECT_EQ(combo.currentIndex(), 20);
  // Enter on a hot-tracked item chooses it, as the user's choice.
  int activated = -1;
  // Qt emits activated for a user's choice and not for setCurrentIndex, so it tells the two apart.
  QObject::connect(&combo, &QComboBox::activated, [&](int i) { activated = i; });
  combo.ShowDropDown(true);
  list->setCurrentIndex(list->model()->index(24, 0));
  Key(list, Qt::Key_Return);
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(combo.currentIndex(), 24);
  EXPECT_EQ(activated, 24);
  // Esc chooses nothing.
  combo.ShowDropDown(true);
  // Entry 2 is tracked but not chosen, so the combo must still hold 24 from the Enter above.
  list->setCurrentIndex(list->model()->index(2, 0));
  Key(list, Qt::Key_Escape);
  EXPECT_EQ(combo.currentIndex(), 24);
}

TEST_F(ControlsTest, ColourSwatchStoresAChosenColourAndKeepsItOnCancel) {
  BackupInfo backup{};
  backup.titleColour = MakeColorref(1, 2, 3);
  CColorSwatch swatch;
  swatch.resize(20, 20);
  swatch.SetTarget(&backup, 1);
  std::optional<COLORREF> answer;  // cancelled
  // The chooser reads answer by reference, so assigning it later changes what the next click gets;
  // an empty optional stands for a cancelled dialog.
  swatch.SetChooser([&](QWidget*) { return answer; });
  Click(&swatch);
  EXPECT_EQ(backup.titleColour, MakeColorref(1, 2, 3));
  answer = MakeColorref(200, 10, 20);
  Click(&swatch);
  EXPECT_EQ(backup.titleColour, MakeColorref(200, 10, 20));
  // 200, 10, 20 is C8, 0A, 14 in hex. A COLORREF keeps red in its low byte and the image keeps it
  // high, so swapped channels would show here.
  EXPECT_EQ(swatch.grab().toImage().pixel(5, 5) & 0xFFFFFF, 0xC80A14u);
  // The same swatch now writes to the other colour, which was zero until this click.
  swatch.SetTarget(&backup, 2);
  Click(&swatch);
  EXPECT_EQ(backup.numberColour, MakeColorref(200, 10, 20));
}

}  // namespace
}  // namespace dvr::setup
