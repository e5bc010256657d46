// The search window in this process: mouse input reaches the calendar, the
// result list and the grids; the automatic backup road with a stand-in
// dialog ends the window and the recorder is started again; keys never close
// it; tooltips by language.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <chrono>
#include <fstream>
#include <thread>

#include "cell_grid.h"
#include "flex_grid.h"
#include "playback_picture.h"
#include "result_list.h"
#include "search_app.h"
#include "search_dlg.h"
#include "search_fixture.h"

namespace dvr::search {
namespace {

namespace fs = std::filesystem;
using testing::Entry;
using testing::SearchRoot;

// Drives the real search window inside the test process, with a small hand-written store and a
// virtual clock. The fixture's Load writes settings and store, loads them and fills the options
// from which each test builds its own window. Input reaches the window as Qt events, emitted
// signals or button clicks, and PumpUntil runs the event loop until the expected state appears.
// One test puts fake backup dialogs behind the window to run the automatic backup to its end, and
// another compares drawn titles pixel by pixel.
fs::path SuiteDir() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return (b ? fs::path(b) : fs::current_path()) / "suite";
}

// The condition is tested before the time, so one that already holds succeeds at once. Events must
// be processed between the tests because timers and queued calls of the window run on this same
// thread; a plain sleep would hold them up.
template <typename Pred>
bool PumpUntil(Pred pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Sends the events in the order Qt gives a widget: a press and release first, then the double
// click. The point is in the widget's own coordinates, and sendEvent returns only after the
// handlers have run.
void DoubleClick(QWidget* w, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  // On a release the button is named as the cause but no longer counts among those held down,
  // hence NoButton.
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(w, &dbl);
}

class FakeImageBackup final : public IImageBackupDialog {
 public:
  void Reset() override {}
  void ClearMoveBox() override {}
  int MarkAutoClose() override { return 1; }
  // Nothing newer to copy: the dialog says the automatic backup is done.
  void PrepareBackup() override { QMetaObject::invokeMethod(qApp, [this] { host->OnBackupDone(); }, Qt::QueuedConnection); }
  void LoadSelection() override {}
  // Answers 0, 0 and then 1, so the caller has to ask again instead of taking the first answer as
  // the end.
  int WaitWorkerEnd() override { return ++waits >= 3 ? 1 : 0; }
  void RemoveFromList(const std::string&, const std::string&) override {}
  void Show() override {}
  void DisableCancel() override {}
  IBackupHost* host = nullptr;
  int waits = 0;
};

// Does nothing and reports nothing; the automatic road is carried by the image backup fake alone.
class FakeAviBackup final : public IAviBackupDialog {
 public:
  void Reset() override {}
  void LoadSelection() override {}
  void CreateConverter() override {}
  void UpdateSizeText() override {}
  void RemoveFromList(const std::string&, const std::string&) override {}
  void Show() override {}
};

class SearchWindow : public ::testing::Test {
 protected:
  void Load(int auto_excute) {
    root.WriteSettings(auto_excute, 2, 1);
    // The last number of an entry is the camera index: index 0 has a frame at 9:15 and index 2 one
    // at 9:16. The second box has no entries and must not give a row in the list.
    root.WriteStore({{'D', 1, {Entry(2024, 5, 14, 9, 15, 0, 0, 0), Entry(2024, 5, 14, 9, 16, 0, 0, 2)}},
                     {'D', 2, {}, 0, true}});
    setup = std::make_unique<CSearchSetup>(root.where(), root.paths());
    ASSERT_TRUE(setup->LoadSetup(nullptr));
    // Six days after the recording but in the same month, so the calendar opens on May 2024
    // without paging.
    clock.SetWallUnixMs(UnixMsFromSystemTime(Entry(2024, 5, 20, 12, 0, 0, 0, 0).time));
    options.folder = SuiteDir() / "Search";
    options.clock = &clock;
  }
  SearchRoot root;
  VirtualClock clock;
  // A pointer, because it can be built only after Load has written the settings and the store.
  std::unique_ptr<CSearchSetup> setup;
  CSearchDlg::Options options;
};

TEST_F(SearchWindow, MouseThroughCalendarListAndGrids) {
  Load(0);
  CSearchDlg dlg(*setup, options);
  dlg.show();
  // Day 14 of May 2024.
  const CCellGridModel& cal = dlg.model().calendar();
  // The 14th lies 13 cells after the 1st. May 2024 begins on a Wednesday, cell 3, so this is cell
  // 16.
  const CellRect c = cal.cell(cal.firstDayCell() + 13);
  DoubleClick(dlg.dayCells(), QPoint((c.left + c.right) / 2, (c.top + c.bottom) / 2));
  ASSERT_TRUE(PumpUntil([&] { return dlg.resultList()->isVisible(); }, 2000));
  ASSERT_EQ(dlg.resultList()->topLevelItemCount(), 1);
  EXPECT_EQ(dlg.resultList()->topLevelItem(0)->text(0).toStdString(), "D:\\Imagebox\\IMG00001.IDX");
  EXPECT_EQ(dlg.resultList()->topLevelItem(0)->text(4).toStdString(), "X,X,X,X,X,X,X,X,X,X,X,X,X,X,X,X");
  dlg.resultList()->topLevelItem(0)->setSelected(true);
  // From here the signals of the list and the grid are emitted directly. This checks what the
  // window does with them, not how a mouse position is turned into a row or cell.
  emit dlg.resultList()->itemDoubleClicked(dlg.resultList()->topLevelItem(0), 0);
  ASSERT_TRUE(PumpUntil([&] { return dlg.model().boxOpened(); }, 2000));
  // Rows are camera indexes and an hour stands one column to the right of its number, so 9 o'clock
  // is column 10. Index 1 has no frame and its cell stays white.
  EXPECT_EQ(dlg.hourGrid()->CellColor(2, 10), kCellHour);  // camera 3 at 9 o'clock
  EXPECT_EQ(dlg.hourGrid()->CellColor(1, 10), kCellWhite);
  emit dlg.hourGrid()->cellDoubleClicked(2, 10);
  EXPECT_EQ(dlg.model().panel(), 2);
  EXPECT_FALSE(dlg.resultList()->isVisible());
  EXPECT_EQ(dlg.minuteGrid()->CellColor(0, 15), kCellGreen);  // the first minute with frames
  EXPECT_EQ(dlg.minuteGrid()->CellColor(0, 16), kCellRed);
  EXPECT_TRUE(dlg.Button(kIdPlay)->isEnabled());
  EXPECT_FALSE(dlg.Button(kIdPause)->isEnabled());
  // Back twice: the list, then the calendar.
  dlg.Button(kIdBack)->click();
  EXPECT_TRUE(dlg.resultList()->isVisible());
  dlg.Button(kIdBack)->click();
  EXPECT_FALSE(dlg.resultList()->isVisible());
  EXPECT_TRUE(dlg.dayCells()->isVisible());
  EXPECT_FALSE(dlg.Button(kIdBack)->isEnabled());
  // The backup buttons stay disabled: no backup dialog exists yet.
  EXPECT_FALSE(dlg.Button(kIdImgBackup)->isEnabled());

  // Esc, Enter and Alt+F4 do not close it; the window manager's close is ignored.
  for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
    QKeyEvent k(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &k);
  }
  dlg.close();
  // The condition is never true, so this is a fixed wait of 100 ms in which a late close would
  // still take effect. Its false result is expected.
  PumpUntil([] { return false; }, 100);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), 0);
  // OK ends it.
  dlg.Button(kIdOk)->click();
  EXPECT_EQ(dlg.result(), 1);
  EXPECT_FALSE(dlg.model().restartRecorder());
}

TEST_F(SearchWindow, AutomaticBackupRoadEndsAndStartsTheRecorder) {
  Load(2);
  FakeImageBackup image;
  FakeAviBackup avi;
  options.imageBackup = &image;
  options.aviBackup = &avi;
  CSearchDlg dlg(*setup, options);
  // The window needs the fake in its options before it is built, while the fake needs the model
  // inside the window. The link back is therefore made here, before the event loop runs.
  image.host = &dlg.model();
  int ended = 0;
  QObject::connect(&dlg, &CSearchDlg::ended, [&](int r) { ended = r; });
  dlg.show();
  // 0 stands for not ended yet, as the window's results are 1 for OK and 2 for this road.
  ASSERT_TRUE(PumpUntil([&] { return ended != 0; }, 5000));
  EXPECT_EQ(ended, 2);
  EXPECT_GE(image.waits, 3);
  EXPECT_TRUE(dlg.model().restartRecorder());
  // The flag in the settings must still be 2 after the window has ended.
  EXPECT_EQ(root.AutoExcute(), "2");

  // The recorder's start: by argv, in its own folder (a stand-in here).
  const fs::path folder = root.root() / "Main";
  fs::create_directories(folder);
  const fs::path standin = folder / "Main";
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is run. It writes to a relative path, so the file appears in this folder only if the program
  // was started with it as working directory.
  std::ofstream(standin) << "#!/bin/sh\npwd > started\n";
  fs::permissions(standin, fs::perms::owner_all);
  ASSERT_TRUE(StartRecorder(standin).ok());
  EXPECT_TRUE(PumpUntil([&] { return fs::exists(folder / "started"); }, 5000));
  // A program that does not exist must be reported by the call itself.
  EXPECT_FALSE(StartRecorder(folder / "Missing").ok());
}

// A frame's stored title is drawn in its pane as its characters, a
// character cut by the record's width left out: the same picture as the
// text itself drawn at the title's place.
TEST(PlaybackPicture, TitlesAreDrawnAsTheirCharacters) {
  // The first literal is split because a hex escape takes in every hex digit after it, and the
  // following e would count as one. The last case ends after two bytes of a three-byte character,
  // so only the text before it may appear.
  const struct {
    std::string stored;
    QString shown;
  } cases[] = {{"Entr\xC3\xA9" "e caf\xC3\xA9 \xC3\xA9", QString::fromUtf16(u"Entrée café é")},
               {"\xEC\xA0\x95\xEB\xAC\xB8 \xED\x95\x9C\xEA\xB5\xAD", QString::fromUtf16(u"정문 한국")},
               {"Gate \xED\x95", "Gate "}};
  std::vector<uint8_t> grey(352 * 240 * 4, 0x80);
  for (const auto& c : cases) {
    CPlaybackPicture picture(nullptr, nullptr, {});
    PaneImage pane;
    pane.pixels = grey.data();
    pane.width = 352;
    pane.height = 240;
    pane.source = {0, 0, 352, 240};
    pane.dest = {0, 0, 352, 240};
    picture.DrawPane(pane);
    // Taken before the title is set, so the expected picture has the same background and any
    // difference comes from the text alone.
    QImage want = picture.Picture();  // without a title
    pane.title = c.stored;
    picture.DrawPane(pane);
    QPainter p(&want);
    QFont font("MS UI Gothic");
    font.setPixelSize(kPaneFontHeight);
    p.setFont(font);
    p.setPen(QColor(0xFF, 0, 0));
    // The title may use half the pane, 176 of 352 pixels. The wrapped height is measured at that
    // width with a practically unlimited rectangle, and TitleRect places the text from it. Font,
    // size, colour and wrapping must equal those of DrawPane, as the images are compared exactly.
    const int width = 352 - 352 / 2;
    const QRect measured = QFontMetrics(font).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, c.shown);
    const PixRect r = TitleRect(pane.dest, measured.height());
    p.drawText(QRect(r.x, r.y, r.w, r.h), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, c.shown);
    // Painting must be finished before the image is compared.
    p.end();
    EXPECT_EQ(picture.Picture(), want) << c.stored;
  }
}

TEST_F(SearchWindow, TooltipsAndLanguages) {
  Load(0);
  options.languageIndex = 1;
  {
    CSearchDlg korean(*setup, options);
    EXPECT_EQ(korean.Button(kIdPlay)->toolTip().toStdString(), "재생");
    EXPECT_EQ(korean.Button(1044)->toolTip().toStdString(), "항시녹화");
    EXPECT_EQ(korean.resultList()->headerItem()->text(0).toStdString(), "파일 이름");
  }
  options.languageIndex = 3;
  {
    CSearchDlg japanese(*setup, options);
    EXPECT_EQ(japanese.Button(kIdOk)->toolTip().toStdString(), "閉じる");
  }
  options.languageIndex = 0;
  CSearchDlg english(*setup, options);
  EXPECT_TRUE(english.Button(kIdPlay)->toolTip().isEmpty());
  EXPECT_EQ(english.resultList()->headerItem()->text(2).toStdString(), "End  Time");
  // An index with no headers of its own gives the English ones.
  EXPECT_EQ(ResultListHeaders(13)[0], std::string("File Name"));
  // Russian without its skin falls back to English; other languages keep theirs.
  EXPECT_EQ(CheckLanguage(options.folder, 5), 0);
  EXPECT_EQ(CheckLanguage(options.folder, 1), 1);
}

}  // namespace
}  // namespace dvr::search

// The application object must exist before any test makes a widget or draws text, and it outlives
// them all. The fake image backup also posts its queued call through it.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
