// The cell grid control alone: selecting cells by pressing, dragging and
// releasing (tag 1) tells the owner each cell with the tag; tag 0 reports
// only a double-clicked day; nothing is told without an owner; the no-texts
// flag leaves the cells without their texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <utility>
#include <vector>

#include "cell_grid.h"

namespace dvr::search {
namespace {

// 4 x 2 cells of 100 x 100, all days but cell 5, which is empty.
class CellGridTest : public ::testing::Test {
 protected:
  CellGridTest() {
    SetUpCalendar(model);
    model.SetGrid(-14, "Sans", 4, 2);
    std::array<uint8_t, CCellGridModel::kMaxCells> states{};
    for (int c = 0; c < 8; ++c) {
      states[size_t(c)] = c == 5 ? kCellEmpty : kCellDay;
      model.SetCellText(c == 5 ? "" : "88", c);
    }
    model.SetStates(states);
    model.SetDayRange(1, 7);
    model.LayoutCells(400, 200);
    grid.resize(400, 200);
    QObject::connect(&grid, &CCellGrid::picked, [this](int value, int tag) { picks.emplace_back(value, tag); });
  }
  static QPoint Centre(int cell) { return QPoint(cell % 4 * 100 + 50, cell / 4 * 100 + 50); }
  void Mouse(QEvent::Type type, int cell, Qt::MouseButtons held) {
    const QPoint at = Centre(cell);
    QMouseEvent e(type, at, grid.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(&grid, &e);
  }
  void Press(int cell) { Mouse(QEvent::MouseButtonPress, cell, Qt::LeftButton); }
  void Drag(int cell) { Mouse(QEvent::MouseMove, cell, Qt::LeftButton); }
  void Release(int cell) { Mouse(QEvent::MouseButtonRelease, cell, Qt::NoButton); }
  // Dark pixels inside a cell's fill (the text there is black).
  int DarkPixelsIn(int cell) {
    const QImage shot = grid.grab().toImage();
    const QPoint c = Centre(cell);
    int dark = 0;
    for (int y = c.y() - 40; y < c.y() + 40; ++y)
      for (int x = c.x() - 40; x < c.x() + 40; ++x) dark += qGray(shot.pixel(x, y)) < 96;
    return dark;
  }

  CCellGridModel model;
  QWidget owner;
  CCellGrid grid{&owner, model};
  std::vector<std::pair<int, int>> picks;
};

TEST_F(CellGridTest, PressDragAndReleaseSelectCellsAndTellTheOwnerWithTheTag) {
  grid.SetOwner(&owner, CCellGrid::kSelectCells);
  Press(0);
  EXPECT_TRUE(picks.empty());  // the press only starts the selection
  Drag(1);
  Drag(5);  // empty: passed over
  Drag(2);
  Release(3);
  Drag(0);  // released: no longer selecting
  const std::vector<std::pair<int, int>> want = {{1, 1}, {2, 1}, {3, 1}};
  EXPECT_EQ(picks, want);
  EXPECT_EQ(model.selectedCell(), 3);
  // The selected cell is state 2, the cells it went over state 1 again.
  const std::pair<int, int> states[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {5, 0}};
  for (auto [cell, state] : states) EXPECT_EQ(model.state(cell), state) << cell;
  // The day double-click is not this mode's.
  Mouse(QEvent::MouseButtonDblClick, 2, Qt::LeftButton);
  EXPECT_EQ(picks.size(), 3u);
}

TEST_F(CellGridTest, WithoutAnOwnerCellsAreSelectedAndNothingIsTold) {
  grid.SetOwner(nullptr, CCellGrid::kSelectCells);
  Press(0);
  Release(2);
  EXPECT_EQ(model.selectedCell(), 2);
  EXPECT_TRUE(picks.empty());
}

TEST_F(CellGridTest, TagZeroReportsTheDoubleClickedDayOnly) {
  grid.SetOwner(&owner, CCellGrid::kReportDays);
  Press(0);
  Drag(1);
  Release(2);
  EXPECT_TRUE(picks.empty());
  EXPECT_EQ(model.state(2), kCellDay);
  Mouse(QEvent::MouseButtonDblClick, 3, Qt::LeftButton);  // day 3 - 1 + 1
  Mouse(QEvent::MouseButtonDblClick, 5, Qt::LeftButton);  // empty
  const std::vector<std::pair<int, int>> want = {{3, 0}};
  EXPECT_EQ(picks, want);
}

TEST_F(CellGridTest, TheNoTextsFlagLeavesTheCellsWithoutTheirTexts) {
  EXPECT_GT(DarkPixelsIn(2), 0);
  grid.SetNoTexts(true);
  EXPECT_EQ(DarkPixelsIn(2), 0);
  grid.SetNoTexts(false);
  EXPECT_GT(DarkPixelsIn(2), 0);
}

}  // namespace
}  // namespace dvr::search
