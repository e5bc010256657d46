// The auto backup page on screen: drags on its grids paint and store through
// the page, the pens switch, and the grid shows the marks' colours.
#include <cstring>
#include <memory>

#include "auto_backup_page_widget.h"
#include "qt_test_app.h"

namespace dvr::setup {
namespace {

using testing::QtTest;

void Drag(CModeGridView* g, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) {
  auto send = [g](QEvent::Type t, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent e(t, at, g->mapToGlobal(at), b, held, Qt::NoModifier);
    QApplication::sendEvent(g, &e);
  };
  send(QEvent::MouseButtonPress, from, button, button);
  send(QEvent::MouseMove, to, Qt::NoButton, button);
  send(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

DriveDesc Fixed(char letter) {
  DriveDesc d;
  d.letter = letter;
  d.type = DriveType::Fixed;
  d.freeBytes = d.totalBytes = uint64_t(1) << 32;
  return d;
}

using AutoBackupWidgetTest = QtTest;

TEST_F(AutoBackupWidgetTest, DragsPaintTheGridsAndStoreTheRecord) {
  auto records = std::make_unique<SetupRecords>();
  std::memcpy(records->backup.drives[1], "D:\\", 4);
  AutoBackupPage page(*records, [] { return std::vector<DriveDesc>{Fixed('C'), Fixed('D'), Fixed('E')}; });
  CAutoBackupPageWidget w(nullptr, page, {{}, 0});
  CModeGridView* drives = w.driveGrid();
  CModeGridView* hours = w.hourGrid();
  const QColor marked(0xAA, 0xEE, 0xD2), unmarked(0xFA, 0xFA, 0xFA);
  EXPECT_EQ(drives->text(0, 1), "D:\\");
  EXPECT_EQ(drives->cellColour(1, 1), marked);
  EXPECT_EQ(hours->text(1, 0), "S");
  EXPECT_EQ(hours->text(0, 24), "23");

  // The "Set" pen, Sunday 01:00 to Tuesday 03:00.
  ASSERT_TRUE(w.penButton(true, true)->isEnabled());
  w.penButton(true, true)->click();
  EXPECT_FALSE(w.penButton(true, true)->isEnabled());
  EXPECT_TRUE(w.penButton(true, false)->isEnabled());
  Drag(hours, hours->CellCentre(1, 2), hours->CellCentre(3, 4));
  int marks = 0;
  for (uint8_t v : records->backup.schedule) marks += v;
  EXPECT_EQ(marks, 9);
  EXPECT_EQ(hours->cellColour(3, 4), marked);
  EXPECT_EQ(hours->cellColour(4, 4), unmarked);

  // A right-button drag stores the grid unchanged.
  records->backup.schedule[150] = 1;
  Drag(hours, hours->CellCentre(5, 5), hours->CellCentre(7, 20), Qt::RightButton);
  EXPECT_EQ(records->backup.schedule[150], 0);
  EXPECT_EQ(records->backup.schedule[1], 1);

  // Drives: "Cancel" is the starting pen; clear D:, then set C: and E: by a drag over all three.
  Drag(drives, drives->CellCentre(1, 1), drives->CellCentre(1, 1));
  EXPECT_EQ(records->backup.drives[1][0], '\0');
  EXPECT_EQ(drives->cellColour(1, 1), unmarked);
  w.penButton(false, true)->click();
  Drag(drives, drives->CellCentre(1, 2), drives->CellCentre(1, 0));
  EXPECT_STREQ(records->backup.drives[0], "C:\\");
  EXPECT_STREQ(records->backup.drives[2], "E:\\");
}

}  // namespace
}  // namespace dvr::setup
