// The software overlay: pane classes and places, drawing under the lock, and
// the surface-less cases.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
  for (int n = 0; n < 1000 && w.framesDrawn() == 0; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_GT(w.framesDrawn(), 0u);
}

}  // namespace
}  // namespace dvr::recorder
