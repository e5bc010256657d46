// Placing an overlay surface: alignment, and positioning with clipping,
// stretch limits and alignment.
#include <gtest/gtest.h>

#include "util/overlay_place.h"

namespace dvr {
namespace {

TEST(OverlayPlace, Alignment) {
  struct Case {
    int v, a, mode, out;
  };
  const Case cases[] = {{0, 8, 0, 0},  {13, 0, 0, 13}, {13, 1, 2, 13}, {16, 8, 0, 16}, {13, 8, 0, 16},
                        {13, 8, 1, 8}, {13, 8, 2, 16}, {3, 8, 2, 0},   {5, 8, 2, 8},   {4, 8, 2, 8}};
  for (const Case& c : cases) EXPECT_EQ(AlignValue(c.v, c.a, c.mode), c.out) << c.v << " " << c.a << " " << c.mode;
}

TEST(OverlayPlace, PositionClipsAgainstTheScreen) {
  const OverlayCaps none;
  // Fully on screen at 1:1.
  auto p = PositionOverlay({100, 50, 804, 530}, 704, 480, 1024, 768, none);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->source, (SurfaceRect{0, 0, 704, 480}));
  EXPECT_EQ(p->destination, (SurfaceRect{100, 50, 804, 530}));
  // Left half off screen at 2:1: the source is cut in proportion.
  p = PositionOverlay({-704, 0, 704, 960}, 704, 480, 1024, 768, none);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->source, (SurfaceRect{352, 0, 704, 384}));
  EXPECT_EQ(p->destination, (SurfaceRect{0, 0, 704, 768}));
  // Off screen entirely, or empty.
  EXPECT_FALSE(PositionOverlay({1100, 0, 1800, 480}, 704, 480, 1024, 768, none));
  EXPECT_FALSE(PositionOverlay({0, 0, 0, 0}, 704, 480, 1024, 768, none));
  EXPECT_FALSE(PositionOverlay({0, 0, 100, 100}, 704, 480, 0, 0, none));
  // Below the minimum stretch the destination widens to it.
  OverlayCaps caps;
  caps.minStretch = 1000;
  p = PositionOverlay({0, 0, 352, 240}, 704, 480, 1024, 768, caps);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->destination, (SurfaceRect{0, 0, 704, 480}));
  // Alignment of the destination.
  caps = {};
  caps.destBoundary = 8;
  caps.destSize = 8;
  p = PositionOverlay({13, 0, 717, 480}, 704, 480, 1024, 768, caps);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->destination.left, 16);
  EXPECT_EQ(p->destination.width(), 704);
}

}  // namespace
}  // namespace dvr
