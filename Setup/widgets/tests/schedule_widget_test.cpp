// The schedule page on screen: the camera buttons, the fields, a drag on the
// week grid painting the chosen mode, the quality edit's refusal and the
// rate combos following the converter's budget.
#include <QImage>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "schedule_page_widget.h"
#include "qt_test_app.h"

namespace dvr::setup {
namespace {

using testing::QtTest;

void DragOnGrid(CModeGridView* g, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) {
  auto send = [g](QEvent::Type t, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent e(t, at, g->mapToGlobal(at), b, held, Qt::NoModifier);
    QApplication::sendEvent(g, &e);
  };
  send(QEvent::MouseButtonPress, from, button, button);
  send(QEvent::MouseMove, to, Qt::NoButton, button);
  send(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

std::filesystem::path BinaryDir() {
  const char* b = std::getenv("DVR_TEST_BINARY_DIR");
  return std::filesystem::path(b ? b : ".");
}

QColor Colour(uint32_t ref) { return QColor(int(ref & 0xFF), int(ref >> 8 & 0xFF), int(ref >> 16 & 0xFF)); }

using ScheduleWidgetTest = QtTest;

TEST_F(ScheduleWidgetTest, TheGridTheFieldsAndTheBudgetThroughTheControls) {
  auto records = std::make_unique<SetupRecords>();
  for (int k : {0, 2, 4}) {
    records->camera[k].enabled = 1;
    records->camera[k].captureRate = records->camera[k].recordRate = 10;
    records->camera[k].quality = 20;
  }
  std::strcpy(records->camera[2].title, "Gate");
  std::vector<std::string> messages;
  SchedulePage::Services s;
  s.converters = 2;
  s.message = [&](const std::string& m) { messages.push_back(m); };
  SchedulePage page(*records, s);
  page.Init();
  CSchedulePageWidget w(nullptr, page, {BinaryDir() / "suite" / "Setup", 0, false, nullptr, {}});
  w.ShowState();
  CModeGridView* grid = w.grid();
  EXPECT_EQ(grid->text(1, 0), "S");
  EXPECT_EQ(grid->text(0, 1), " 0");
  EXPECT_EQ(w.captureCombo()->count(), 31);
  EXPECT_EQ(w.sizeCombo()->itemText(0), "Progessive(704 * 480)");

  // Camera 3: its title and rate; "Always" painted from Wednesday 20:00 to Monday 08:00.
  w.cameraButton(3)->click();
  EXPECT_EQ(w.titleEdit()->text(), "Gate");
  EXPECT_EQ(w.captureCombo()->currentIndex(), 10);
  w.modeButton(1)->click();
  EXPECT_FALSE(w.modeButton(1)->isEnabled());
  EXPECT_TRUE(w.modeButton(0)->isEnabled());
  DragOnGrid(grid, grid->CellCentre(4, 21), grid->CellCentre(2, 9));
  int painted = 0;
  for (uint8_t v : records->camera[2].schedule) painted += v;
  EXPECT_EQ(painted, 3 * 13);
  EXPECT_EQ(records->camera[2].schedule[3 * 24 + 20], 1);
  EXPECT_EQ(grid->cellColour(4, 21), Colour(0xD2EEAA));
  EXPECT_EQ(grid->cellColour(5, 21), Colour(0xFAFAFA));

  // Typed text: the title as it stands, a quality out of range refused.
  w.titleEdit()->setText("Back gate");
  EXPECT_STREQ(records->camera[2].title, "Back gate");
  w.qualityEdit()->setText("31");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Input range: (0 ~ 30)");
  EXPECT_EQ(w.qualityEdit()->text(), "20");
  EXPECT_EQ(records->camera[2].quality, 20);
  w.codecCombo()->activated(1);
  EXPECT_EQ(records->camera[2].codec, 1);
  EXPECT_EQ(w.qualityEdit()->text(), "25");

  // The budget: camera 7 cannot join the full group; camera 2 can.
  w.cameraButton(7)->click();
  EXPECT_FALSE(w.enableCheck()->isEnabled());
  EXPECT_FALSE(w.grid()->isEnabled());
  EXPECT_EQ(page.paintMode(), 0);
  w.cameraButton(2)->click();
  ASSERT_TRUE(w.enableCheck()->isEnabled());
  w.enableCheck()->click();
  EXPECT_EQ(records->camera[1].enabled, 1);
  EXPECT_EQ(records->camera[1].captureRate, 1);
  EXPECT_TRUE(w.captureCombo()->isEnabled());
  w.captureCombo()->activated(12);
  EXPECT_EQ(records->camera[1].captureRate, 12);
  w.recordCombo()->activated(20);
  EXPECT_EQ(records->camera[1].recordRate, 12);
  EXPECT_EQ(w.recordCombo()->currentIndex(), 12);
  w.grab().save(QString::fromStdString((BinaryDir() / "setup_schedule_page.png").string()));
}

// A title in any script: shown as its characters, stored as typed (UTF-8),
// and one that fills the record's width with its last character cut shows
// the whole characters only.
TEST_F(ScheduleWidgetTest, TitlesShowAndStoreTheirCharacters) {
  auto records = std::make_unique<SetupRecords>();
  for (int k : {0, 1}) records->camera[k].enabled = 1;
  std::strcpy(records->camera[0].title, "Entr\xC3\xA9" "e caf\xC3\xA9 \xC3\xA9");
  std::string full;
  while (full.size() < sizeof records->camera[1].title - 2) full += "\xC3\xA9";
  full += "\xED\x95";  // the first two bytes of a three-byte character
  ASSERT_EQ(full.size(), sizeof records->camera[1].title);
  std::memcpy(records->camera[1].title, full.data(), full.size());
  SchedulePage::Services s;
  s.converters = 2;
  s.message = [](const std::string&) {};
  SchedulePage page(*records, s);
  page.Init();
  CSchedulePageWidget w(nullptr, page, {BinaryDir() / "suite" / "Setup", 0, false, nullptr, {}});
  w.ShowState();
  w.cameraButton(1)->click();
  EXPECT_EQ(w.titleEdit()->text(), QString::fromUtf16(u"Entrée café é"));
  w.titleEdit()->setText(QString::fromUtf16(u"정문 한국 카메라"));
  EXPECT_STREQ(records->camera[0].title, "\xEC\xA0\x95\xEB\xAC\xB8 \xED\x95\x9C\xEA\xB5\xAD "
                                         "\xEC\xB9\xB4\xEB\xA9\x94\xEB\x9D\xBC");
  w.cameraButton(2)->click();
  EXPECT_EQ(w.titleEdit()->text(), QString(63, QChar(0xE9)));
  w.cameraButton(1)->click();
  EXPECT_EQ(w.titleEdit()->text(), QString::fromUtf16(u"정문 한국 카메라"));
}

}  // namespace
}  // namespace dvr::setup
