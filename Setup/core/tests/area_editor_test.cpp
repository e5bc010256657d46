// The zone editor's logic over the settings records: dragging, deleting,
// polygons and their limits, the full area, and values from the file that
// disagree with themselves.
#include "area_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace dvr::setup {
namespace {

struct AreaEditorTestHost final : AreaHost {
  bool signal = true;
  bool grabbed = false;
  int changes = 0;
  bool RefreshCameraSignal(int) override { return signal; }
  void GrabMouse(bool on) override { grabbed = on; }
  void ZonesChanged(int) override { ++changes; }
};

class AreaEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& z : records->mdset.zones) z.nextClass = 1;
    editor.SetEditing(true);
    editor.SetCamera(2);
  }
  void Drag(int x0, int y0, int x1, int y1) {
    editor.LeftDown(x0, y0);
    editor.MouseMove((x0 + x1) / 2, (y0 + y1) / 2, true);
    editor.MouseMove(x1, y1, true);
    editor.LeftUp();
  }
  void Clicks(std::initializer_list<PixelPoint> points) {
    for (PixelPoint p : points) {
      editor.MouseMove(p.x, p.y, false);
      editor.LeftDown(p.x, p.y);
      editor.LeftUp();
    }
  }
  CameraInfo& cam() { return records->camera[2]; }
  MotionZoneBlock& block() { return records->mdset.zones[2]; }

  std::unique_ptr<SetupRecords> records = std::make_unique<SetupRecords>();
  AreaEditorTestHost host;
  AreaEditor editor{*records, host};
};

TEST_F(AreaEditorTest, DraggedRectangleIsStoredInCells) {
  editor.SetMode(kAreaInsertRect);
  block().nextClass = 2;
  Drag(101, 51, 10, 10);  // any direction
  EXPECT_EQ(cam().rectCount, 1);
  EXPECT_EQ((std::array<int, 5>{cam().rectLeft[0], cam().rectTop[0], cam().rectRight[0], cam().rectBottom[0],
                                cam().rectClass[0]}),
            (std::array<int, 5>{2, 2, 25, 12, 2}));
  EXPECT_FALSE(host.grabbed);
  // A drag outside the view is clipped to its edges, the last column and
  // row of cells included; a click without a drag stores nothing.
  Drag(300, 200, 900, -40);
  EXPECT_EQ(editor.Rect(2, 1), (PixelRect{300, 0, 352, 200}));
  EXPECT_EQ(cam().rectRight[1], 88);
  editor.LeftDown(5, 5);
  editor.LeftUp();
  EXPECT_EQ(cam().rectCount, 2);
  // Without a signal nothing is edited.
  host.signal = false;
  Drag(0, 0, 50, 50);
  EXPECT_EQ(cam().rectCount, 2);
  // At most 16.
  host.signal = true;
  for (int i = 0; i < 20; ++i) Drag(i * 10, 0, i * 10 + 8, 8);
  EXPECT_EQ(cam().rectCount, 16);
}

TEST_F(AreaEditorTest, DeletingMovesTheLaterRectanglesDown) {
  editor.SetMode(kAreaInsertRect);
  for (int k = 0; k < 5; ++k) {
    block().nextClass = k % 2 + 1;
    Drag(k * 40, 0, k * 40 + 20, 20);
  }
  Drag(0, 100, 100, 200);  // 5: overlaps 6
  Drag(50, 150, 150, 230);
  ASSERT_EQ(cam().rectCount, 7);
  editor.SetMode(kAreaDelete);
  editor.LeftDown(90, 10);  // inside rectangle 2 (80-100)
  EXPECT_EQ(cam().rectCount, 6);
  EXPECT_EQ(editor.Rect(2, 2), (PixelRect{120, 0, 140, 20}));
  EXPECT_EQ(editor.RectClass(2, 2), 2);
  EXPECT_EQ(editor.Rect(2, 3), (PixelRect{160, 0, 180, 20}));
  EXPECT_EQ(editor.RectClass(2, 3), 1);
  EXPECT_TRUE(editor.Rect(2, 6).empty());
  // Overlapping: only the first in index order goes (edges included).
  editor.LeftDown(100, 150);
  EXPECT_EQ(cam().rectCount, 5);
  EXPECT_EQ(editor.Rect(2, 4), (PixelRect{48, 148, 148, 228}));
  // A click on nothing removes nothing.
  editor.LeftDown(300, 235);
  EXPECT_EQ(cam().rectCount, 5);
}

TEST_F(AreaEditorTest, PolygonsCloseNearTheirFirstPointAndHaveLimits) {
  editor.SetMode(kAreaInsertPolygon);
  block().nextClass = 2;
  Clicks({{100, 100}, {200, 100}, {150, 180}});
  EXPECT_TRUE(editor.polygonInProgress());
  EXPECT_TRUE(host.grabbed);
  EXPECT_EQ(block().polygons[0].cls, 0);  // free until closed
  editor.MouseMove(103, 97, false);
  EXPECT_EQ(editor.Cursor(), kAreaCursorClose);
  editor.MouseMove(110, 100, false);
  EXPECT_EQ(editor.Cursor(), kAreaCursorPoint);
  Clicks({{103, 97}});  // inside the 8 x 8 square: closes
  EXPECT_FALSE(editor.polygonInProgress());
  EXPECT_FALSE(host.grabbed);
  EXPECT_FALSE(editor.Cursor());
  const MotionPolygon& p = block().polygons[0];
  EXPECT_EQ(p.cls, 2);
  ASSERT_EQ(p.pointCount, 4);
  EXPECT_EQ(p.points[3].x, 100);
  EXPECT_EQ(p.points[3].y, 100);
  EXPECT_EQ(block().polygonCount, 1);

  // 16 points entered: the next click abandons wherever it falls.
  for (int i = 0; i < 16; ++i) Clicks({{10 + i * 20, 200 + (i % 2) * 20}});
  EXPECT_TRUE(editor.polygonInProgress());
  Clicks({{10, 200}});
  EXPECT_FALSE(editor.polygonInProgress());
  EXPECT_EQ(block().polygonCount, 1);
  EXPECT_EQ(block().polygons[1].pointCount, 0);
  // The right button abandons too.
  Clicks({{10, 10}, {50, 10}});
  editor.RightDown();
  EXPECT_FALSE(editor.polygonInProgress());
  EXPECT_EQ(block().polygonCount, 1);

  // Sixteen stored: no new polygon starts.
  for (int k = 1; k < 16; ++k) Clicks({{k * 20, 5}, {k * 20 + 10, 5}, {k * 20 + 5, 15}, {k * 20, 5}});
  EXPECT_EQ(block().polygonCount, 16);
  Clicks({{300, 200}});
  EXPECT_FALSE(editor.polygonInProgress());
}

TEST_F(AreaEditorTest, DeleteRemovesEveryPolygonUnderThePoint) {
  editor.SetMode(kAreaInsertPolygon);
  Clicks({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
  Clicks({{50, 50}, {150, 50}, {150, 150}, {50, 150}, {50, 50}});
  Clicks({{200, 200}, {250, 200}, {250, 230}, {200, 200}});
  ASSERT_EQ(block().polygonCount, 3);
  editor.SetMode(kAreaDelete);
  editor.LeftDown(75, 75);
  EXPECT_EQ(block().polygonCount, 1);
  EXPECT_EQ(block().polygons[0].cls, 0);
  EXPECT_EQ(block().polygons[1].cls, 0);
  EXPECT_EQ(block().polygons[2].cls, 1);
}

TEST_F(AreaEditorTest, CountsFromTheFileThatDisagreeWithTheSlots) {
  editor.SetMode(kAreaInsertPolygon);
  // Every slot used but the count says 3: no free slot, no polygon, nothing written past the record.
  for (auto& p : block().polygons) p.cls = 1;
  block().polygonCount = 3;
  const MotionZoneBlock before = block();
  Clicks({{10, 10}, {50, 10}, {30, 40}, {10, 10}});
  EXPECT_EQ(block().polygonCount, 3);
  EXPECT_EQ(std::memcmp(&before, &block(), sizeof before), 0);
  // A negative count: deleting keeps it at 0.
  for (auto& p : block().polygons) p = {};
  block().polygonCount = -4;
  block().polygons[5] = {1, 4, {{0, 0}, {60, 0}, {60, 60}, {0, 0}}};
  block().polygons[6] = {2, 999, {}};  // a point count past the slot
  editor.SetMode(kAreaDelete);
  editor.LeftDown(40, 10);
  EXPECT_EQ(block().polygonCount, 0);
  EXPECT_EQ(block().polygons[5].cls, 0);
  // A rectangle count past 16 adds nothing and deletes within the 16.
  cam().rectCount = 200;
  editor.SetMode(kAreaInsertRect);
  Drag(0, 0, 40, 40);
  EXPECT_EQ(cam().rectCount, 200);
}

TEST_F(AreaEditorTest, FullAreaOnPal) {
  editor.SetPal(true);
  block().nextClass = 2;
  editor.SetFullArea(2, 352, 288);
  EXPECT_EQ((std::array<int, 5>{cam().rectLeft[0], cam().rectTop[0], cam().rectRight[0], cam().rectBottom[0],
                                cam().rectClass[0]}),
            (std::array<int, 5>{0, 0, 88, 72, 2}));
  EXPECT_EQ(ZoneDrawRect(editor.Rect(2, 0), 288), (PixelRect{0, 0, 350, 286}));
  EXPECT_EQ(ZoneDrawRect(editor.Rect(2, 0), 240), (PixelRect{0, 0, 352, 288}));
  EXPECT_TRUE(editor.Rect(2, 1).empty());
}

// Dragged past the view's bottom right corner, a zone takes in the last
// column and row of cells in either standard, drawn inside the view.
TEST_F(AreaEditorTest, ADragPastTheCornerReachesTheLastColumnAndRow) {
  editor.SetMode(kAreaInsertRect);
  for (const bool pal : {false, true}) {
    editor.SetPal(pal);
    editor.ClearRects(2, 0);
    cam().rectCount = 0;
    const int height = pal ? 288 : 240;
    Drag(100, 60, 500, 400);
    EXPECT_EQ(editor.Rect(2, 0), (PixelRect{100, 60, 352, height}));
    EXPECT_EQ((std::array<int, 4>{cam().rectLeft[0], cam().rectTop[0], cam().rectRight[0], cam().rectBottom[0]}),
              (std::array<int, 4>{25, 15, 88, height / 4}));
    EXPECT_EQ(ZoneDrawRect(editor.Rect(2, 0), height), (PixelRect{100, 60, 350, height - 2}));
  }
}

}  // namespace
}  // namespace dvr::setup
