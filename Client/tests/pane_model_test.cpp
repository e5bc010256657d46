// Layouts, pages, pane geometry, assignment and drag and drop of the model.
#include <gtest/gtest.h>

#include "recording_view.h"
#include "viewer/viewer_model.h"

namespace dvr::client {
namespace {

struct Model : ::testing::Test {
  RecordingView view;
  CViewerModel m{&view};

  void Layout(int mode, int first) {
    m.splitMode = static_cast<uint8_t>(mode);
    m.perSide = static_cast<uint8_t>(mode + 1);
    m.firstPane = static_cast<uint8_t>(first);
    m.ComputePaneRects();
  }
  ServerRecord* Connected(int index) {
    ServerRecord* s = m.AddServer(index);
    s->imageOpen = true;
    return s;
  }
};

TEST_F(Model, PaneRectsAndPointsOn840x630) {
  struct Case {
    int n, first;
    int pane;              // a pane of the page
    PaneRect rect;         // its rectangle
    PanePoint point;       // a point and the pane it hits
    int hit;
  } cases[] = {
      {1, 5, 5, {0, 0, 840, 630}, {839, 629}, 5},
      {2, 8, 11, {420, 315, 840, 630}, {420, 314}, 9},
      {3, 0, 4, {280, 210, 560, 420}, {279, 420}, 6},
      {3, 7, 7, {0, 0, 280, 210}, {839, 629}, 15},
      {4, 0, 5, {210, 157, 420, 314}, {0, 628}, -1},  // 4 x 157 = 628: the strip below the cells is no pane
      {4, 0, 15, {630, 471, 840, 628}, {630, 471}, 15},
  };
  for (const auto& c : cases) {
    Layout(c.n - 1, c.first);
    EXPECT_EQ(m.panes[static_cast<size_t>(c.pane)].rect(), c.rect) << c.n << "/" << c.first;
    EXPECT_EQ(m.PaneAtPoint(c.point.x, c.point.y), c.hit) << c.n << "/" << c.first;
    for (int p = 0; p < kPaneCount; ++p) {
      const bool on = p >= c.first && p < c.first + c.n * c.n;
      EXPECT_EQ(m.panes[static_cast<size_t>(p)].rect().Empty(), !on) << c.n << "/" << c.first << " pane " << p;
    }
    EXPECT_EQ(m.PaneAtPoint(-1, 0), -1);
    EXPECT_EQ(m.PaneAtPoint(840, 0), -1);
  }
}

TEST_F(Model, GetPaneRectAndLocatePane) {
  m.splitMode = 1;
  m.currentPane = 6;
  m.perSide = 2;
  m.LayoutPanes(false);  // page 1: panes 4-7
  EXPECT_EQ(m.GetPaneRect(6), (PaneRect{0, 315, 420, 630}));
  EXPECT_TRUE(m.GetPaneRect(0).Empty());
  EXPECT_TRUE(m.panes[8].rect().Empty());
  view.Clear();
  EXPECT_TRUE(m.LocatePane(7, true));
  EXPECT_EQ(m.currentCell(), (PaneCell{420, 315, 420, 315}));
  EXPECT_TRUE(view.calls.empty());
  EXPECT_TRUE(m.LocatePane(4, false));
  EXPECT_EQ(view.calls, std::vector<std::string>{"erase"});
  EXPECT_FALSE(m.LocatePane(3, false));
}

// Which panes a page holds, by split mode and current pane.
TEST_F(Model, Pages) {
  struct Case {
    int mode, pane, first, last;
  } cases[] = {{0, 0, 0, 1},  {0, 11, 11, 12}, {1, 6, 4, 8},   {1, 15, 12, 16},
               {2, 7, 0, 9},  {2, 8, 0, 9},    {2, 9, 7, 16},  {2, 15, 7, 16}, {3, 13, 0, 16}};
  for (const auto& c : cases) {
    m.splitMode = static_cast<uint8_t>(c.mode);
    m.currentPane = static_cast<uint8_t>(c.pane);
    m.LayoutPanes(false);
    EXPECT_EQ(m.firstPane, c.first) << c.mode << "/" << c.pane;
    EXPECT_EQ(m.lastPane, c.last) << c.mode << "/" << c.pane;
    for (int p = 0; p < kPaneCount; ++p)
      EXPECT_EQ(m.paneOnPage[static_cast<size_t>(p)], p >= c.first && p < c.last) << c.mode << "/" << c.pane;
  }
  // Each mode remembers its page: back to four panes shows panes 12-15 again.
  m.splitMode = 1;
  m.currentPane = 13;
  m.OnSplitButton(2);  // saves page 3 of the four-pane mode
  EXPECT_EQ(m.firstPane, 0);
  m.OnSplitButton(1);
  EXPECT_EQ(m.firstPane, 12);
  EXPECT_EQ(m.perSide, 2);
  EXPECT_EQ(view.calls.back(), "split 2 12");
}

TEST_F(Model, SplitAndChannelButtons) {
  Connected(0);
  Connected(3);
  m.OnSplitButton(2);
  EXPECT_EQ(view.looks[1037], std::make_pair(false, true));
  for (int id : {1035, 1036, 1038}) EXPECT_EQ(view.looks[id], std::make_pair(true, false)) << id;
  for (int p = 0; p < 16; ++p)
    EXPECT_EQ(view.looks[1039 + p], std::make_pair(p >= 9, p < 9)) << p;
  EXPECT_EQ(m.visiblePanes, 0x1FFu);
  EXPECT_EQ(m.imageRequest[0], kImageLive);
  EXPECT_EQ(m.imageRequest[63], kImageLive);
  EXPECT_EQ(m.audioRequest[3], kAudioStop);
  EXPECT_EQ(view.pauses, 1);
  EXPECT_EQ(view.resumes, 1);
  EXPECT_EQ(view.sends, 1);

  // Channel 12 lies on the second page of nine panes.
  m.OnChannelButton(12);
  EXPECT_EQ(m.currentPane, 11);
  EXPECT_EQ(m.firstPane, 7);
  EXPECT_EQ(view.looks[1039 + 6], std::make_pair(true, false));
  EXPECT_EQ(view.looks[1039 + 7], std::make_pair(false, true));
  EXPECT_EQ(m.visiblePanes, 0xFF80u);
  EXPECT_TRUE(m.panes[6].rect().Empty());
  EXPECT_EQ(m.panes[7].rect(), (PaneRect{0, 0, 280, 210}));

  // In remote search the audio requests become recorded audio and the image
  // requests stay at the play mode.
  m.remoteSearch = 1;
  m.allServers = 0;
  m.SelectPane(0);
  EXPECT_EQ(m.audioRequest[0], kAudioRecorded);
  EXPECT_EQ(m.imageRequest[0], kImagePlayMode);
}

// Every pair of video states, a drop outside every pane and onto itself.
TEST_F(Model, PaneDrop) {
  enum Expect { Nothing, Swap };
  struct Case {
    int a, b;
    Expect what;
    int afterA, afterB;  // video states after
    int greys, losses;   // grey fills and loss pictures drawn
  } cases[] = {
      {0, 0, Swap, 0, 0, 2, 0},    {0, 1, Swap, 0, 1, 2, 0}, {0, 2, Nothing, 0, 2, 0, 0},
      {1, 0, Swap, 1, 0, 2, 0},    {1, 1, Swap, 1, 1, 2, 0}, {1, 2, Swap, 2, 1, 1, 1},
      {2, 0, Swap, 0, 2, 2, 1},    {2, 1, Swap, 0, 2, 2, 1}, {2, 2, Nothing, 2, 2, 0, 0},
  };
  for (const auto& c : cases) {
    view.Clear();
    CViewerModel model(&view);
    ServerRecord* s = model.AddServer(0);
    s->imageOpen = true;
    model.splitMode = 1;
    model.perSide = 2;
    model.ComputePaneRects();
    model.panes[0].Set(0, 4);
    model.panes[1].Set(0, 5);
    model.paneRecord.Set(0, 1);
    model.videoState[0] = c.a;
    model.videoState[1] = c.b;
    model.pictureDrawn[0] = 1;
    model.OnPaneDrop(500, 100, 0);  // onto pane 1
    const bool swapped = c.what == Swap;
    EXPECT_EQ(model.panes[0].camera(), swapped ? 5 : 4) << c.a << c.b;
    EXPECT_EQ(model.panes[1].camera(), swapped ? 4 : 5) << c.a << c.b;
    EXPECT_EQ(model.paneRecord[1], swapped ? 1 : 0) << c.a << c.b;
    EXPECT_EQ(model.videoState[0], c.afterA) << c.a << c.b;
    EXPECT_EQ(model.videoState[1], c.afterB) << c.a << c.b;
    EXPECT_EQ(static_cast<int>(view.greyed.size()), c.greys) << c.a << c.b;
    EXPECT_EQ(static_cast<int>(view.lossAt.size()), c.losses) << c.a << c.b;
    if (c.losses) {
      EXPECT_EQ(view.lossAt[0], (c.a == 1 ? model.panes[0] : model.panes[1]).rect().Shrunk(2));
    }
    EXPECT_EQ(s->requestedMask, 0xFFFFu) << "a swap keeps the masks";
    EXPECT_EQ(model.pictureDrawn[0], 0);
    EXPECT_EQ(view.pauses, 1);
    EXPECT_EQ(view.resumes, 1);
  }

  // Onto itself: nothing but the pause and resume of the live view.
  view.Clear();
  m.splitMode = 1;
  m.perSide = 2;
  m.ComputePaneRects();
  ServerRecord* s = Connected(2);
  s->assignedMask = 0xFFFF;
  m.panes[3].Set(2, 9);
  m.OnPaneDrop(500, 400, 3);
  EXPECT_TRUE(m.panes[3].Matches(2, 9));
  EXPECT_TRUE(view.greyed.empty());
  EXPECT_EQ(view.sends, 0);
  EXPECT_EQ(view.resumes, 1);

  // Outside every pane: emptied, greyed, its camera no longer asked for.
  m.paneRecord.Set(3, 1);
  m.videoState[3] = kVideoLost;
  m.OnPaneDrop(900, 100, 3);
  EXPECT_FALSE(m.panes[3].Shows());
  EXPECT_EQ(m.paneRecord[3], 0);
  EXPECT_EQ(m.videoState[3], kVideoNone);
  EXPECT_EQ(s->requestedMask, 0xFFFFu & ~(1u << 9));
  EXPECT_EQ(s->assignedMask, 0xFFFFu & ~(1u << 9));
  ASSERT_EQ(view.greyed.size(), 1u);
  EXPECT_EQ(view.greyed[0], (PaneRect{422, 317, 838, 628}));
  EXPECT_EQ(view.sends, 1);

  // In remote search nothing pauses the view.
  view.Clear();
  m.allServers = 0;
  m.OnPaneDrop(10, 10, 0);
  EXPECT_EQ(view.pauses, 0);
}

TEST_F(Model, AssignCameraToPane) {
  Layout(1, 0);
  ServerRecord* a = Connected(0);
  ServerRecord* b = Connected(1);
  a->requestedMask = b->requestedMask = 0;
  m.AssignCameraToPane(0, 3, 10, 10);
  EXPECT_TRUE(m.panes[0].Matches(0, 3));
  EXPECT_EQ(a->requestedMask, 1u << 3);
  EXPECT_EQ(a->assignedMask, 1u << 3);
  // A camera some pane shows already changes nothing at all.
  view.Clear();
  m.AssignCameraToPane(0, 3, 500, 10);
  EXPECT_FALSE(m.panes[1].Shows());
  EXPECT_EQ(view.sends, 0);
  // Another server's camera replaces it; the first one's bit goes.
  m.AssignCameraToPane(1, 7, 20, 20);
  EXPECT_TRUE(m.panes[0].Matches(1, 7));
  EXPECT_EQ(a->requestedMask, 0u);
  EXPECT_EQ(b->requestedMask, 1u << 7);
  EXPECT_EQ(view.sends, 1);
  // Outside every pane, or bad numbers: nothing assigned.
  m.AssignCameraToPane(1, 8, 900, 20);
  m.AssignCameraToPane(64, 0, 20, 20);
  m.AssignCameraToPane(1, 16, 20, 20);
  EXPECT_TRUE(m.panes[0].Matches(1, 7));
}

TEST_F(Model, RemotePlaybackThenMonitoringRestoresThePanes) {
  ServerRecord* s = Connected(5);
  s->requestedMask = 0x0003;
  s->assignedMask = 0x0001;
  m.panes[0].Set(5, 0);
  m.panes[3].Set(9, 2);
  const auto before = m.panes;
  m.AssignServerToPanes(5);
  for (int n = 0; n < 16; ++n) EXPECT_TRUE(m.panes[static_cast<size_t>(n)].Matches(5, n));
  EXPECT_EQ(s->requestedMask, 0xFFFFu);
  EXPECT_EQ(s->assignedMask, 0xFFFFu);
  m.imageRequest[5] = 5;
  m.audioRequest[5] = 5;
  // Not while the server is gone.
  s->imageOpen = false;
  m.RestoreLivePanes(5);
  EXPECT_TRUE(m.panes[3].Matches(5, 3));
  s->imageOpen = true;
  m.RestoreLivePanes(5);
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ(m.panes[static_cast<size_t>(n)].server(), before[static_cast<size_t>(n)].server());
    EXPECT_EQ(m.panes[static_cast<size_t>(n)].camera(), before[static_cast<size_t>(n)].camera());
  }
  EXPECT_EQ(s->requestedMask, 0x0003u);
  EXPECT_EQ(s->assignedMask, 0x0001u);
  EXPECT_EQ(m.imageRequest[5], kImageLive);
  EXPECT_EQ(m.audioRequest[5], 0);
  EXPECT_EQ(m.savedFlag, 1);
  EXPECT_EQ(view.sends, 1);
}

TEST_F(Model, LossPicturesAndMarks) {
  Layout(1, 0);
  m.DrawLossImage(m.panes[2].rect(), 2);
  EXPECT_EQ(m.videoState[2], kVideoLost);
  // The layout draws every lost pane of the page again.
  view.Clear();
  m.currentPane = 2;
  m.LayoutPanes(false);
  EXPECT_EQ(view.lossAt.size(), 1u);
  // Not while remote playback is in charge.
  m.allServers = 0;
  m.DrawLossImage(m.panes[3].rect(), 3);
  EXPECT_EQ(m.videoState[3], kVideoNone);
  m.allServers = 1;

  // A right click marks a pane that shows a camera; an empty pane is left.
  view.Clear();
  m.panes[1].Set(0, 1);
  m.HitTestPane(500, 10);
  m.HitTestPane(10, 10);
  EXPECT_EQ(m.paneRecord[1], 1);
  EXPECT_EQ(m.paneRecord[0], 0);
  m.HitTestPane(500, 10);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"mark 1 on", "mark 1 off"}));
}

}  // namespace
}  // namespace dvr::client
