// Division kinds, pages and switching as pure functions, and pane geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/division.h"
#include "app/live_panes.h"

namespace dvr::recorder {
namespace {

// Records what the division asks of its host, in call order, so tests can check both the values
// and how often a call came. The camera flags passed with a layout are dropped.
struct Host final : DivisionHost {
  void SendLayout(int layout, int first, int end, const std::array<bool, 16>&) override {
    sent.push_back({layout, first, end});
  }
  void ShowOnTvOut(int camera) override { tv.push_back(camera); }
  void ShowTvOutLayout(int kind, int start) override { tvLayouts.push_back({kind, start}); }
  std::vector<std::array<int, 3>> sent;
  std::vector<int> tv;
  std::vector<std::array<int, 2>> tvLayouts;
};

// An empty list makes all sixteen cameras usable, not none; a test that wants none clears the
// signals afterwards. div is built before the constructor's body fills cams, and tests change cams
// later too, so both rely on div reading the cameras through a reference.
struct Fixture {
  explicit Fixture(std::initializer_list<int> usable = {}) {
    for (int c = 0; c < 16; ++c) cams.enabled[c] = cams.signal[c] = usable.size() == 0;
    for (int c : usable) cams.enabled[c] = cams.signal[c] = true;
  }
  LiveCameras cams;
  Host host;
  CDivision div{host, cams};
};

TEST(Division, PagesOfEveryKind) {
  // kind, current camera -> first, end
  struct Case {
    int kind, camera, first, end;
  };
  // end is one past the last camera. A last page that would run over 16 is moved back to stay
  // full: with six panes, camera 14 would fall on 12 to 18, so the page is 10 to 16 and shares
  // cameras 10 and 11 with the page before.
  const Case cases[] = {
      {0, 5, 5, 6},   {1, 0, 0, 4},   {1, 13, 12, 16}, {2, 3, 0, 9},   {2, 12, 7, 16}, {3, 9, 0, 16},
      {4, 2, 0, 6},   {4, 7, 6, 12},  {4, 14, 10, 16}, {5, 6, 0, 7},   {5, 8, 7, 14},  {5, 15, 9, 16},
      {6, 7, 0, 8},   {6, 8, 8, 16},  {7, 9, 0, 10},   {7, 12, 6, 16}, {8, 12, 0, 13}, {8, 14, 3, 16},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.div.Init(3, false, 4);
    // The camera is picked first, while all sixteen are on one page, so the page checked below
    // comes from the change of division alone.
    f.div.SelectCamera(c.camera, 0);
    f.div.SelectDivision(c.kind, 0);
    // Layout numbers sent to the host are one above the division kinds.
    EXPECT_EQ(f.div.layout(), c.kind + 1);
    EXPECT_EQ(f.div.first(), c.first) << "kind " << c.kind << " camera " << c.camera;
    EXPECT_EQ(f.div.end(), c.end) << "kind " << c.kind << " camera " << c.camera;
    EXPECT_LE(f.div.end(), 16);
  }
}

// With nine panes the pages are 0-8 and 7-15, so cameras 7 and 8 are on both. Which page they show
// depends on the page before: 7 picked from 7-15 stays there, and 8 picked from 0-8 stays there. A
// camera on one page only, such as 3, forces the change.
TEST(Division, ACameraOnTwoPagesKeepsThePageShown) {
  Fixture f;
  f.div.Init(2, false, 4);
  f.div.SelectCamera(12, 0);
  f.div.SelectDivision(2, 0);
  ASSERT_EQ(f.div.first(), 7);
  f.div.SelectCamera(7, 0);
  EXPECT_EQ(f.div.first(), 7);
  f.div.SelectCamera(3, 0);
  EXPECT_EQ(f.div.first(), 0);
  f.div.SelectCamera(8, 0);
  EXPECT_EQ(f.div.first(), 0);

  // Six panes have three pages, and only the last two overlap, at cameras 10 and 11. The same rule
  // must hold from either side: 11 stays on 10-15, then 10 stays on 6-11.
  Fixture g;
  g.div.SelectCamera(14, 0);
  g.div.SelectDivision(4, 0);
  ASSERT_EQ(g.div.first(), 10);
  g.div.SelectCamera(11, 0);
  EXPECT_EQ(g.div.first(), 10);
  g.div.SelectCamera(7, 0);
  EXPECT_EQ(g.div.first(), 6);
  g.div.SelectCamera(10, 0);
  EXPECT_EQ(g.div.first(), 6);
}

TEST(Division, LayoutIsSentOnlyWhenItChanges) {
  Fixture f;
  f.div.SelectDivision(1, 0);
  f.div.SelectCamera(2, 0);
  f.div.SelectDivision(1, 0);
  // Camera 2 is on the page 0-3 already and the division is picked twice, so three calls make one
  // send. Camera 5 then needs the page 4-7, which is the second.
  ASSERT_EQ(f.host.sent.size(), 1u);
  EXPECT_EQ(f.host.sent[0], (std::array<int, 3>{2, 0, 4}));
  f.div.SelectCamera(5, 0);
  EXPECT_EQ(f.host.sent.back(), (std::array<int, 3>{2, 4, 8}));
}

TEST(Division, SwitchingAlternatesBetweenUsableCameras) {
  Fixture f({0, 5});
  f.div.Init(1, false, 1);  // 2 seconds
  f.div.SelectDivision(1, 0);
  // 0x21 has bits 0 and 5 set, matching the two usable cameras.
  f.div.SetSignalMask(0x21);
  f.div.ToggleSwitching(0);
  for (int64_t t = 0; t <= 10'000; t += 200) f.div.SwitchStep(t);
  ASSERT_GE(f.host.tv.size(), 4u);
  // Even entries must be camera 0 and odd ones camera 5, so neither a repeated camera nor an
  // unusable one between them can slip in.
  for (size_t i = 0; i < f.host.tv.size(); ++i) EXPECT_EQ(f.host.tv[i], i % 2 == 0 ? 0 : 5) << i;
}

// The switching start is the first usable camera; the camera shown on the TV
// output stays the switching camera (its red border) while the stepping goes
// on from the next one.
TEST(Division, SwitchingStartAndTheShownCamera) {
  Fixture f({3, 5, 9});
  f.div.Init(3, true, 0);
  f.div.ResetSwitchStart();
  EXPECT_EQ(f.div.switchCamera(), 3);
  EXPECT_EQ(f.div.shownSwitchCamera(), 3);
  f.div.ResetSwitchDeadlines(0);
  f.div.SwitchStep(1000);
  EXPECT_EQ(f.host.tv, std::vector<int>{3});
  EXPECT_EQ(f.div.shownSwitchCamera(), 3);
  // The next start is just the following number, although camera 4 isn't usable; unusable cameras
  // are passed over when a camera is to be shown.
  EXPECT_EQ(f.div.switchCamera(), 4);
  // Picked by hand (alarm pop-up or double right-click), switching off.
  f.div.ToggleSwitching(1000);
  // Camera 6 isn't usable, so the pick moves on to the next usable one, 9.
  f.div.SelectSwitchCamera(6, 1000);
  EXPECT_EQ(f.div.shownSwitchCamera(), 9);
  // Camera 3 loses its signal: the start moves on to 5; none usable: 0.
  f.cams.signal[3] = false;
  f.div.ResetSwitchStart();
  EXPECT_EQ(f.div.switchCamera(), 5);
  EXPECT_EQ(f.div.shownSwitchCamera(), 5);
  f.cams.signal = {};
  f.div.ResetSwitchStart();
  EXPECT_EQ(f.div.switchCamera(), 0);
}

TEST(Division, SixteenPanesNeverPage) {
  Fixture f;
  f.div.Init(3, false, 0);
  f.div.SelectDivision(3, 0);
  f.div.SetSignalMask(0xFFFF);
  f.div.ToggleSwitching(0);
  for (int64_t t = 0; t <= 40'000; t += 200) f.div.SwitchStep(t);
  EXPECT_GE(f.host.tv.size(), 16u);
  // The one layout is the one sent when the division was picked; switching drives the TV output
  // without sending it again.
  EXPECT_EQ(f.host.sent.size(), 1u);
  EXPECT_EQ(f.div.first(), 0);
}

TEST(Division, FourPanesFollowTheSwitchingCamera) {
  Fixture f;
  f.div.Init(1, false, 0);
  f.div.SelectDivision(1, 0);
  f.div.SetSignalMask(0xFFFF);
  f.div.ToggleSwitching(0);
  std::vector<int> firsts;
  for (int64_t t = 0; t <= 20'000; t += 200) {
    f.div.SwitchStep(t);
    // Keeps a page only when it differs from the one before, so the list holds page changes and
    // not one entry for each tick.
    if (firsts.empty() || firsts.back() != f.div.first()) firsts.push_back(f.div.first());
  }
  EXPECT_GE(firsts.size(), 4u);
  // Four-pane pages don't overlap, so each must start at a multiple of 4.
  for (int v : firsts) EXPECT_EQ(v % 4, 0);
}

TEST(Division, AdvancePageEndsWithNoUsableCamera) {
  Fixture f({});
  for (int c = 0; c < 16; ++c) f.cams.signal[c] = false;
  f.div.Init(1, true, 0);
  f.div.SelectDivision(1, 0);
  f.div.SetSignalMask(1);  // stale mask: the walk must still end
  f.div.ResetSwitchDeadlines(0);
  f.div.AdvancePage(5'000);
  // Getting here is the result: a walk that waited for a usable camera would hang the test instead
  // of failing a check.
  SUCCEED();
}

TEST(Division, NinePanesPageOnlyWhenALaterCameraIsUsable) {
  // Cameras 0-8 only: the last usable camera is not above 9, so the page stays.
  Fixture f({0, 1, 2, 3, 4, 5, 6, 7, 8});
  f.div.Init(2, false, 0);
  f.div.SelectDivision(2, 0);
  // 0x1FF sets bits 0 to 8, the nine cameras that fit on the first page.
  f.div.SetSignalMask(0x1FF);
  f.div.ToggleSwitching(0);
  for (int64_t t = 0; t <= 30'000; t += 200) f.div.SwitchStep(t);
  EXPECT_EQ(f.host.sent.size(), 1u);
  // All sixteen: the page moves to 7-15 and back.
  Fixture g;
  g.div.Init(2, false, 0);
  g.div.SelectDivision(2, 0);
  g.div.SetSignalMask(0xFFFF);
  g.div.ToggleSwitching(0);
  std::vector<int> firsts;
  for (int64_t t = 0; t <= 40'000; t += 200) {
    g.div.SwitchStep(t);
    if (firsts.empty() || firsts.back() != g.div.first()) firsts.push_back(g.div.first());
  }
  ASSERT_GE(firsts.size(), 3u);
  EXPECT_EQ(firsts[0], 0);
  // The second page starts at 16 - 9 = 7, not at 9, so that it has nine cameras as well.
  EXPECT_EQ(firsts[1], 7);
  EXPECT_EQ(firsts[2], 0);
}

TEST(Division, TvOutBoardFollowsDivisionCameraAndPages) {
  Fixture none;
  none.div.SelectDivision(1, 0);
  none.div.SelectCamera(6, 0);
  EXPECT_TRUE(none.host.tvLayouts.empty());  // no board, no calls

  Fixture f;
  f.div.SetTvOutBoard(true);
  f.div.SelectCamera(14, 0);
  f.div.SelectDivision(4, 0);  // kind 4 from camera 14: the later page
  f.div.SelectCamera(11, 0);   // on both pages: the page shown wins
  f.div.SelectCamera(3, 0);
  // Each pair is the division kind, not the layout number, and a start. With sixteen panes the
  // start is the picked camera itself, 14, while with six it is the page's first camera. The
  // repeated {4, 10} shows that the board is told of a pick even when the page stays, unlike the
  // host's layout.
  const std::vector<std::array<int, 2>> want = {{3, 14}, {4, 10}, {4, 10}, {4, 0}};
  EXPECT_EQ(f.host.tvLayouts, want);

  // Paging with switching tells the board every page it steps to.
  Fixture g;
  g.div.SetTvOutBoard(true);
  g.div.Init(1, false, 0);
  g.div.SelectDivision(1, 0);
  g.div.SetSignalMask(0xFFFF);
  g.div.ToggleSwitching(0);
  for (int64_t t = 0; t <= 6'000; t += 200) g.div.SwitchStep(t);
  std::vector<int> starts;
  for (const auto& l : g.host.tvLayouts) starts.push_back(l[1]);
  // Only a page step can give a start of 4 here, since no camera is picked by hand.
  EXPECT_NE(std::find(starts.begin(), starts.end(), 4), starts.end());
  for (int s : starts) EXPECT_EQ(s % 4, 0);
}

TEST(LivePanes, TvOutBoardCorrectsLayoutsThreeAndFive) {
  const PaneRect r{100, 50, 380, 260};  // L, T, R, B
  struct Case {
    int layout, pane;
    PaneParts want;
  };
  // The corrections differ from pane to pane and follow no single offset, so each is written out
  // for the same rectangle r. A change to one entry says nothing about its neighbours.
  const Case cases[] = {
      {3, 0, {{101, 51, 374, 259}, {100, 50, 376, 260}, 347, 57}},
      {3, 1, {{100, 51, 370, 257}, {97, 50, 374, 260}, 345, 55}},
      {3, 2, {{97, 51, 377, 257}, {95, 50, 379, 260}, 350, 55}},
      {3, 6, {{101, 55, 374, 257}, {100, 50, 376, 260}, 348, 58}},
      {3, 7, {{100, 56, 370, 257}, {97, 50, 374, 260}, 345, 59}},
      {3, 8, {{97, 56, 377, 257}, {95, 50, 379, 260}, 351, 59}},
      {5, 0, {{101, 53, 370, 257}, {95, 50, 373, 260}, 345, 56}},
      {5, 1, {{97, 51, 377, 257}, {95, 50, 380, 260}, 352, 55}},
      {5, 5, {{97, 54, 377, 257}, {95, 52, 380, 262}, 352, 58}},
      {5, 3, {{101, 53, 374, 257}, {100, 52, 376, 262}, 348, 57}},
      {5, 4, {{101, 53, 371, 257}, {98, 52, 373, 262}, 345, 57}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlacePaneParts(c.layout, c.pane, r, true), c.want) << c.layout << "/" << c.pane;
  // Other layouts, and no board: the plain places.
  const PaneParts plain{{103, 53, 377, 257}, r, 352, 58};
  // The plain places move the first rectangle in by 3 on each side of r, 100 to 103 and 380 to
  // 377, and keep r as the second. Layout 3 gets them too without the board.
  EXPECT_EQ(PlacePaneParts(2, 0, r, true), plain);
  EXPECT_EQ(PlacePaneParts(3, 0, r, false), plain);
  // Layout 5 has panes 0 to 5 only, so pane 6 finds no correction and falls back to the plain
  // places.
  EXPECT_EQ(PlacePaneParts(5, 6, r, true), plain);
}

TEST(LivePanes, GeometryTable) {
  EXPECT_EQ(LayoutPanes(1, 840, 630), (std::vector<PaneRect>{{0, 0, 840, 630}}));
  const auto four = LayoutPanes(2, 840, 630);
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[3], (PaneRect{420, 315, 840, 630}));
  EXPECT_EQ(LayoutPanes(4, 840, 630).size(), 16u);
  struct Case {
    int layout;
    size_t panes;
    PaneRect first;
  };
  // Sizes come from whole grid cells, rounded down: 630 / 4 is 157, so two rows end at 314 and
  // three at 471. In layout 9 the first pane is the large one in the middle, which is why it
  // starts at 210, 157 and not in the corner.
  const Case cases[] = {{3, 9, {0, 0, 280, 210}}, {5, 6, {0, 0, 560, 420}}, {6, 7, {0, 0, 420, 314}},
                        {7, 8, {0, 0, 630, 471}}, {8, 10, {0, 0, 420, 314}}, {9, 13, {210, 157, 630, 471}}};
  for (const Case& c : cases) {
    const auto p = LayoutPanes(c.layout, 840, 630);
    EXPECT_EQ(p.size(), c.panes) << c.layout;
    EXPECT_EQ(p[0], c.first) << c.layout;
  }
  // Layouts run from 1 to 9; a number outside gives no panes, so callers can't count on a first
  // one.
  EXPECT_TRUE(LayoutPanes(0, 840, 630).empty());
  EXPECT_TRUE(LayoutPanes(10, 840, 630).empty());
  // x = 421 is just past the edge at 420, so the point belongs to the upper right pane. A point
  // outside them all gives -1.
  EXPECT_EQ(PaneAt(four, 421, 10), 1);
  EXPECT_EQ(PaneAt(four, 900, 10), -1);
  EXPECT_EQ(BorderRect(four[0]), (PaneRect{3, 3, 417, 312}));
}

}  // namespace
}  // namespace dvr::recorder
