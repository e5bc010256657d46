// The software overlay: pane classes and places, where the surface is shown
// for each layout, drawing under the lock, the shows it asks for (by frame and
// by the update thread), and the surface-less cases.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "app/live_panes.h"
#include "app/overlay.h"

namespace dvr::recorder {
namespace {

TEST(Overlay, PaneSizes) {
  struct Case {
    int cls;
    bool ntsc, dbl;
    int row, lines;
  };
  const Case cases[] = {{1, true, false, 1408, 480}, {2, true, false, 704, 240},  {3, false, false, 468, 192},
                        {4, true, false, 352, 120},  {5, false, false, 936, 384}, {6, true, false, 1056, 360},
                        {1, true, true, 1408, 480},  {3, true, true, 704, 240},   {6, false, true, 2112, 864},
                        {0, true, false, 0, 0},      {7, true, false, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(PaneRowBytes(c.cls, c.ntsc, c.dbl), c.row) << c.cls;
    EXPECT_EQ(PaneLines(c.cls, c.ntsc, c.dbl), c.lines) << c.cls;
  }
}

TEST(Overlay, PanePlacement) {
  struct Case {
    int layout, pane;
    bool ntsc, dbl;
    int cls, x, line;
  };
  const Case cases[] = {
      {2, 3, true, false, 2, 704, 240},  {4, 5, false, false, 4, 352, 144}, {4, 16, true, false, 0, 0, 0},
      {5, 0, true, false, 5, 0, 0},      {5, 4, true, false, 3, 468, 320},  {5, 6, true, false, 0, 0, 0},
      {5, 4, true, true, 3, 700, 480},   {5, 4, false, true, 3, 702, 576},  {6, 6, false, false, 4, 1056, 432},
      {7, 0, true, true, 6, 0, 0},       {9, 0, true, false, 2, 352, 120},  {9, 12, true, false, 4, 1056, 360},
      {9, 13, true, false, 0, 0, 0},     {0, 0, true, false, 0, 0, 0},      {10, 0, true, false, 0, 0, 0},
      {8, 1, true, true, 2, 1408, 0},
      // Double size: classes 1, 2, 5 as 1408 bytes x H, 3 and 4 as 704 x H/2,
      // 6 as 2112 x 3H/2; table places x 4 and y x 2, class 3 x 3 and y / 2 x 3.
      {1, 0, true, true, 1, 0, 0},       {2, 3, true, true, 2, 1408, 480},  {3, 8, true, true, 3, 1408, 480},
      {3, 4, false, true, 3, 704, 288},  {4, 15, false, true, 4, 2112, 864}, {4, 6, true, true, 4, 1408, 240},
      {5, 0, true, true, 5, 0, 0},       {5, 1, true, true, 3, 1404, 0},    {5, 2, false, true, 3, 1404, 288},
      {5, 3, true, true, 3, 0, 480},     {5, 5, true, true, 3, 1404, 480},  {6, 3, true, true, 4, 1408, 480},
      {6, 6, false, true, 4, 2112, 864}, {7, 1, false, true, 4, 2112, 0},   {7, 7, true, true, 4, 2112, 720},
      {9, 0, true, true, 2, 704, 240},   {9, 8, false, true, 4, 2112, 576}, {8, 9, true, true, 4, 2112, 720},
  };
  for (const Case& c : cases) {
    const PanePlace p = PlacePane(c.layout, c.pane, c.ntsc, c.dbl);
    EXPECT_EQ(p.cls, c.cls) << c.layout << "/" << c.pane;
    if (c.cls) {
      EXPECT_EQ(p.xBytes, c.x) << c.layout << "/" << c.pane;
      EXPECT_EQ(p.line, c.line) << c.layout << "/" << c.pane;
    }
  }
}

// The live view of the main window: 840 x 630 at (20, 20) of 1024 x 768.
constexpr OverlayTarget kLiveView{{20, 20, 860, 650}, 840, 630, 1024, 768};

TEST(Overlay, DestinationOfEachLayout) {
  struct Case {
    int layout;
    bool dbl;
    SurfaceRect window;
    int cw, ch;
    SurfaceRect want;
  };
  const SurfaceRect lv{20, 20, 860, 650};
  const Case cases[] = {
      {1, false, lv, 840, 630, lv},
      {3, false, lv, 840, 630, lv},
      {1, true, lv, 840, 630, {20, 20, 1700, 1280}},  // twice the window
      {3, true, lv, 840, 630, {20, 20, 1140, 860}},   // a third more
      {5, true, lv, 840, 630, {20, 20, 1140, 860}},
      {2, true, lv, 840, 630, lv},
      {4, true, lv, 840, 630, lv},
      {6, true, lv, 840, 630, lv},
      {7, true, lv, 840, 630, lv},
      {8, true, lv, 840, 630, lv},
      {9, true, lv, 840, 630, lv},
      {0, true, lv, 840, 630, lv},
      // A frame around the client area: half of it off each side.
      {2, false, {10, 5, 870, 665}, 840, 630, {20, 20, 860, 650}},
      {1, true, {10, 5, 870, 665}, 840, 630, {20, 20, 1700, 1280}},
      {3, true, {0, 0, 1024, 768}, 1024, 768, {0, 0, 1365, 1024}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OverlayDestination(c.window, c.cw, c.ch, c.layout, c.dbl), c.want) << c.layout << " " << c.dbl;
}

// Every pane's picture, where the surface is shown for its layout, covers the
// live view's pane of the same number (within the few pixels the integer
// pane sizes leave), with and without double size, NTSC and PAL.
TEST(Overlay, EachPanePictureCoversItsPane) {
  for (const bool dbl : {false, true})
    for (const bool ntsc : {true, false})
      for (int layout = 1; layout <= 9; ++layout) {
        const int s = dbl ? 1408 : 704, t = (ntsc ? 480 : 576) * (dbl ? 2 : 1);
        const OverlayTarget& lv = kLiveView;
        const auto pos = PositionOverlay(OverlayDestination(lv.window, lv.clientWidth, lv.clientHeight, layout, dbl),
                                         s, t, lv.screenWidth, lv.screenHeight, OverlayCaps{});
        ASSERT_TRUE(pos) << layout;
        const SurfaceRect& r = pos->source;
        const SurfaceRect& e = pos->destination;
        auto sx = [&](int x) { return e.left + static_cast<double>(x - r.left) * e.width() / r.width(); };
        auto sy = [&](int y) { return e.top + static_cast<double>(y - r.top) * e.height() / r.height(); };
        const std::vector<PaneRect> panes = LayoutPanes(layout, 840, 630);
        for (int p = 0; p < 16; ++p) {
          const PanePlace place = PlacePane(layout, p, ntsc, dbl);
          ASSERT_EQ(place.cls != 0, p < static_cast<int>(panes.size())) << layout << "/" << p;
          if (!place.cls) continue;
          const int x = place.xBytes / 2, w = PaneRowBytes(place.cls, ntsc, dbl) / 2;
          const int h = PaneLines(place.cls, ntsc, dbl);
          const PaneRect& want = panes[p];
          const std::string where = std::to_string(layout) + "/" + std::to_string(p) + (dbl ? " double" : "") +
                                    (ntsc ? " NTSC" : " PAL");
          EXPECT_NEAR(sx(x), 20 + want.left, 3) << where;
          EXPECT_NEAR(sx(x + w), 20 + want.right, 3) << where;
          EXPECT_NEAR(sy(place.line), 20 + want.top, 3) << where;
          EXPECT_NEAR(sy(place.line + h), 20 + want.bottom, 3) << where;
        }
      }
}

TEST(Overlay, PlacedWhereTheLiveViewLies) {
  COverlayWnd w(true, true);
  EXPECT_TRUE(w.UpdateOverlayArea(kLiveView));  // closed: nothing to place
  EXPECT_FALSE(w.position());
  ASSERT_TRUE(w.Open());
  std::array<bool, 16> all{};
  all.fill(true);
  w.SetLayout(all, 2, 0, 4);
  ASSERT_TRUE(w.UpdateOverlayArea(kLiveView));
  ASSERT_TRUE(w.position());
  EXPECT_EQ(w.position()->destination, (SurfaceRect{20, 20, 860, 650}));
  EXPECT_EQ(w.position()->source, (SurfaceRect{0, 0, 1408, 960}));
  // A new layout in double size places it again: layout 1 twice the window,
  // of which the main window shows the part from the live view on.
  w.SetLayout(all, 1, 0, 1);
  EXPECT_EQ(w.position()->destination, (SurfaceRect{20, 20, 1024, 768}));
  const SurfaceRect src = w.position()->source;
  EXPECT_EQ(src.left, 0);
  EXPECT_NEAR(src.right, 1408 * 1004 / 1680, 2);
  EXPECT_NEAR(src.bottom, 960 * 748 / 1260, 2);
  // Nowhere on the screen: not placed, and it stays where it was.
  OverlayTarget away = kLiveView;
  away.window = {2000, 20, 2840, 650};
  EXPECT_FALSE(w.UpdateOverlayArea(away));
  EXPECT_EQ(w.position()->destination, (SurfaceRect{20, 20, 1024, 768}));
  EXPECT_TRUE(w.UpdateOverlayArea(kLiveView));
  w.Close();
  EXPECT_FALSE(w.position());
}

std::vector<uint8_t> Flat(int w, int h, uint8_t y) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 2);
  for (size_t i = 0; i < f.size(); i += 2) f[i] = 0x80, f[i + 1] = y;
  return f;
}

uint8_t LumaAt(const std::vector<uint8_t>& s, int x, int y) { return s[(static_cast<size_t>(y) * 704 + x) * 2 + 1]; }

TEST(Overlay, DrawsEachCameraIntoItsPaneOnly) {
  COverlayWnd w(true, false);
  ASSERT_TRUE(w.Open());
  std::array<bool, 16> visible{};
  visible.fill(true);
  visible[2] = false;
  w.SetLayout(visible, 2, 0, 4);
  const auto small = Flat(352, 240, 200);
  w.DrawFrame(0, small.data(), 352, 240);  // as is
  const auto full = Flat(704, 480, 100);
  w.DrawFrame(3, full.data(), 704, 480);  // halved
  w.DrawFrame(2, full.data(), 704, 480);  // not visible
  w.DrawFrame(9, full.data(), 704, 480);  // not on the page
  w.DrawFrame(1, full.data(), 700, 480);  // not a capture size
  std::vector<uint8_t> s;
  ASSERT_TRUE(w.Snapshot(&s));
  EXPECT_EQ(LumaAt(s, 10, 10), 200);
  EXPECT_EQ(LumaAt(s, 351, 239), 200);
  EXPECT_EQ(LumaAt(s, 400, 10), 0x80);   // pane 1 untouched
  EXPECT_EQ(LumaAt(s, 10, 300), 0x80);   // pane 2 hidden
  EXPECT_EQ(LumaAt(s, 600, 400), 100);
  EXPECT_EQ(w.framesDrawn(), 2u);
}

TEST(Overlay, NothingWithoutLayoutOrSurface) {
  COverlayWnd w(true, false);
  EXPECT_FALSE(w.GetOverlayRect());  // no overlay: none
  const auto f = Flat(352, 240, 50);
  w.DrawFrame(0, f.data(), 352, 240);
  ASSERT_TRUE(w.Open());
  ASSERT_TRUE(w.GetOverlayRect());
  EXPECT_EQ(w.GetOverlayRect()->width, 704);
  w.DrawFrame(0, f.data(), 352, 240);  // layout 0 draws nothing
  EXPECT_EQ(w.framesDrawn(), 0u);
  std::array<bool, 16> all{};
  all.fill(true);
  w.SetLayout(all, 1, 0, 1);
  w.SurfaceLost(false);  // cannot be restored: drawing stops
  w.DrawFrame(0, f.data(), 352, 240);
  EXPECT_EQ(w.framesDrawn(), 0u);
  EXPECT_FALSE(w.GetOverlayRect());
}

// Each frame asks for a show; one request is outstanding until the live view
// takes it, and it copies the surface only when it changed.
TEST(Overlay, FramesAskForOneShowAtATime) {
  COverlayWnd w(true, false);
  int asked = 0;
  w.SetShowListener([&] { ++asked; });
  ASSERT_TRUE(w.Open());
  std::array<bool, 16> all{};
  all.fill(true);
  w.SetLayout(all, 1, 0, 1);
  ASSERT_TRUE(w.UpdateOverlayArea(kLiveView));
  const auto f = Flat(704, 480, 200);
  for (int n = 0; n < 5; ++n) w.DrawFrame(0, f.data(), 704, 480);
  EXPECT_EQ(asked, 1);
  std::vector<uint8_t> shown;
  uint64_t generation = 0;
  OverlayPosition where;
  ASSERT_TRUE(w.TakeShow(&shown, &generation, &where));
  EXPECT_EQ(shown[1], 200);
  EXPECT_EQ(where.destination, (SurfaceRect{20, 20, 860, 650}));
  shown.assign(shown.size(), 0);
  ASSERT_TRUE(w.TakeShow(&shown, &generation, &where));
  EXPECT_EQ(shown[1], 0);  // unchanged: not copied again
  w.DrawFrame(1, f.data(), 704, 480);  // not on the page: nothing drawn, nothing asked
  EXPECT_EQ(asked, 1);
  w.DrawFrame(0, f.data(), 704, 480);
  EXPECT_EQ(asked, 2);
  ASSERT_TRUE(w.TakeShow(&shown, &generation, &where));
  EXPECT_EQ(shown[1], 200);
  // Another page starts blank: no pane shows the pictures of the one before.
  w.SetLayout(all, 2, 0, 4);
  ASSERT_TRUE(w.TakeShow(&shown, &generation, &where));
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 0x80), static_cast<long>(shown.size()));
}

template <typename F>
bool Within(int ms, F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// The update thread asks for a show every 30.303 ms of the reference clock
// (31 ms on a millisecond clock), still one request at a time.
TEST(Overlay, UpdateThreadShowsOnTheReferenceClock) {
  VirtualClock clock;
  clock.SetAutoAdvance(true);  // its waits move the clock themselves
  COverlayWnd w(true, false);
  std::mutex mu;
  std::vector<int64_t> shows;
  std::atomic<bool> take{false};
  w.SetShowListener([&] {
    {
      std::lock_guard<std::mutex> g(mu);
      shows.push_back(clock.NowMs());
    }
    std::vector<uint8_t> s;
    uint64_t gen = 0;
    OverlayPosition where;
    if (take) w.TakeShow(&s, &gen, &where);
  });
  ASSERT_TRUE(w.Open());
  ASSERT_TRUE(w.StartUpdateThread(&clock));
  ASSERT_TRUE(Within(60000, [&] { return clock.NowMs() >= 31 * 10; }));
  {
    std::lock_guard<std::mutex> g(mu);
    EXPECT_EQ(shows, std::vector<int64_t>{31});  // not taken: asked once
  }
  take = true;
  {
    std::vector<uint8_t> s;
    uint64_t gen = 0;
    OverlayPosition where;
    w.TakeShow(&s, &gen, &where);
  }
  ASSERT_TRUE(Within(60000, [&] {
    std::lock_guard<std::mutex> g(mu);
    return shows.size() >= 6;
  }));
  w.StopUpdateThread();
  EXPECT_FALSE(w.updateThreadRunning());
  std::lock_guard<std::mutex> g(mu);
  for (size_t i = 2; i < shows.size(); ++i) EXPECT_EQ(shows[i] - shows[i - 1], 31) << i;
  EXPECT_EQ(shows[1] % 31, 0);
}

TEST(Overlay, LayoutChangesWhileCamerasDraw) {
  COverlayWnd w(false, true);
  ASSERT_TRUE(w.Open());
  std::array<bool, 16> all{};
  all.fill(true);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const auto f = Flat(704, 576, 90);
  for (int c = 0; c < 4; ++c)
    threads.emplace_back([&, c] {
      while (!stop) w.DrawFrame(c * 4, f.data(), 704, 576);
    });
  for (int n = 0; n < 200; ++n) w.SetLayout(all, n % 9 + 1, n % 2 ? 0 : 3, 16);
  w.SetLayout(all, 4, 0, 16);
  Within(60000, [&] { return w.framesDrawn() > 0; });
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_GT(w.framesDrawn(), 0u);
}

}  // namespace
}  // namespace dvr::recorder
