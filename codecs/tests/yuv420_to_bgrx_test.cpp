// Our 4:2:0 to 32-bit converter: every path this machine runs equals the
// per-pixel formula, stays within 3 levels of libswscale's BT.601 result on
// noise, keeps the range's extremes, and writes exactly the picture through
// either stride.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "av_handles.h"
#include "codec/yuv420_row_stretch.h"
#include "decoder/yuv420_to_bgrx.h"

namespace dvr {
namespace {

using Plane = std::vector<std::uint8_t>;

struct Picture {
  int w, h;
  Plane y, u, v;
  Picture(int width, int height, unsigned seed)
      : w(width), h(height), y(std::size_t(w) * h), u(std::size_t((w + 1) / 2) * ((h + 1) / 2)), v(u.size()) {
    std::mt19937 rng(seed);
    for (auto* p : {&y, &u, &v})
      for (auto& b : *p) b = std::uint8_t(rng());
  }
  Yuv420Source Source() const { return {y.data(), u.data(), v.data(), w, (w + 1) / 2, (w + 1) / 2}; }
};

// The paths this machine runs.
std::vector<Yuv420Path> Paths() {
  std::vector<Yuv420Path> out;
  for (Yuv420Path p : {Yuv420Path::kPlain, Yuv420Path::kAvx2, Yuv420Path::kAvx512})
    if (Yuv420PathRuns(p)) out.push_back(p);
  return out;
}

Plane BySwscale(const Picture& p) {
  Plane out(std::size_t(p.w) * p.h * 4);
  SwsPtr s(MakeScaler(nullptr, p.w, p.h, AV_PIX_FMT_YUV420P, false, p.w, p.h, AV_PIX_FMT_BGR0, true));
  const std::uint8_t* src[4] = {p.y.data(), p.u.data(), p.v.data()};
  const int srcStride[4] = {p.w, (p.w + 1) / 2, (p.w + 1) / 2};
  std::uint8_t* dst[4] = {out.data()};
  const int dstStride[4] = {p.w * 4};
  sws_scale(s.get(), src, srcStride, 0, p.h, dst, dstStride);
  return out;
}

TEST(Yuv420ToBgrx, EqualsTheFormulaAndStaysNearTheGenericConverter) {
  // D1; widths with tails after the last 32 and 16 pixels; odd sizes.
  struct Case { int w, h; } cases[] = {{704, 480}, {360, 20}, {56, 4}, {37, 9}};
  for (const Yuv420Path path : Paths())
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "path " << int(path) << ", " << c.w << "x" << c.h);
      const Picture p(c.w, c.h, unsigned(c.w));
      Plane ours(std::size_t(c.w) * c.h * 4, 0);
      Yuv420ToBgrx(p.Source(), c.w, c.h, ours.data(), c.w * 4, path);
      int formula = 0;
      for (int row = 0; row < c.h; ++row)
        for (int x = 0; x < c.w; ++x) {
          std::uint8_t px[4];
          const std::size_t c420 = std::size_t(row / 2) * ((c.w + 1) / 2) + x / 2;
          Yuv420PixelToBgrx(p.y[std::size_t(row) * c.w + x], p.u[c420], p.v[c420], px);
          formula += std::memcmp(px, &ours[(std::size_t(row) * c.w + x) * 4], 4) != 0;
        }
      EXPECT_EQ(formula, 0);
      // libswscale's vector rows read and write whole groups of 16 pixels past
      // a buffer's end unless it is padded as decoded pictures are.
      if (c.w % 16 || c.h % 2) continue;
      const Plane theirs = BySwscale(p);
      int worst = 0;
      for (std::size_t i = 0; i < ours.size(); ++i)  // ours.size(): the picture only
        if (i % 4 != 3) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
      EXPECT_LE(worst, 3);
    }
}

TEST(Yuv420ToBgrx, RangeEndsAndRowOrder) {
  struct Case { int y, u, v, b, g, r; } ends[] = {
      {16, 128, 128, 0, 0, 0}, {235, 128, 128, 255, 255, 255}, {0, 0, 0, 0, 135, 0}, {255, 255, 255, 255, 125, 255}};
  for (const Case& c : ends) {
    std::uint8_t px[4];
    Yuv420PixelToBgrx(c.y, c.u, c.v, px);
    EXPECT_NEAR(px[0], c.b, 1) << c.y;
    EXPECT_NEAR(px[1], c.g, 1) << c.y;
    EXPECT_NEAR(px[2], c.r, 1) << c.y;
    EXPECT_EQ(px[3], 255);
  }
  // Through a negative stride the first row lands last, and nothing is
  // written outside the picture (a width with every path's tail).
  const int w = 56, h = 6;
  Picture p(w, h, 3);
  for (int x = 0; x < w; ++x) p.y[std::size_t(x)] = 235, p.y[std::size_t(w * (h - 1) + x)] = 16;
  std::fill(p.u.begin(), p.u.end(), 128);
  std::fill(p.v.begin(), p.v.end(), 128);
  for (const Yuv420Path path : Paths()) {
    SCOPED_TRACE(int(path));
    Plane buf(std::size_t(w) * 4 * (h + 2), 0x5A);
    std::uint8_t* picture = buf.data() + w * 4;
    Yuv420ToBgrx(p.Source(), w, h, picture + std::size_t(w) * 4 * (h - 1), -w * 4, path);
    for (int x = 0; x < w * 4; ++x) {
      EXPECT_EQ(buf[std::size_t(x)], 0x5A);
      EXPECT_EQ(buf[buf.size() - 1 - std::size_t(x)], 0x5A);
    }
    EXPECT_EQ(picture[std::size_t(w) * 4 * (h - 1)], 255);  // the top row, white, last in memory
    EXPECT_EQ(picture[0], 0);                                // the bottom row, black, first
  }
}

// The stretching converter gives each drawn pixel the formula's value of the
// picture pixel under its centre, reads no byte past a row and writes none
// past what is drawn; stretches it has no path for are refused.
TEST(Yuv420RowStretch, EachPixelIsThePickedPictureColumnsConverted) {
  if (!Yuv420PathRuns(Yuv420Path::kAvx512)) GTEST_SKIP() << "no AVX-512 byte permutes here";
  struct Case { int width, targetWidth, skip, count; bool plans; } cases[] = {
      {352, 206, 0, 206, true},    // a 16-pane layout's pane
      {352, 704, 0, 704, true},    // enlarged
      {352, 352, 0, 352, true},    // the same width
      {704, 360, 7, 300, true},    // about half, cut at both sides
      {37, 50, 3, 40, true},       // odd width, a last block of 8
      {5, 3, 0, 3, true},          // less than a block
      {704, 206, 0, 206, false},   // shrunk to less than half: no path
      {352, 206, 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " to " << c.targetWidth << " from " << c.skip);
    Yuv420RowStretch stretch;
    ASSERT_EQ(stretch.Plan(c.width, c.targetWidth, c.skip, c.count), c.plans);
    if (!c.plans) continue;
    // Planes of exactly one row each, so a read past them is a fault.
    const Picture p(c.width, 1, unsigned(c.targetWidth));
    std::vector<std::uint32_t> out(std::size_t(c.count) + 40, 0x5A5A5A5Au);
    stretch.Row(p.y.data(), p.u.data(), p.v.data(), out.data());
    int wrong = 0;
    for (int x = 0; x < c.count; ++x) {
      const int column = Yuv420RowStretch::Column(c.skip + x, c.width, c.targetWidth);
      std::uint8_t px[4];
      Yuv420PixelToBgrx(p.y[std::size_t(column)], p.u[std::size_t(column / 2)], p.v[std::size_t(column / 2)], px);
      wrong += std::memcmp(px, &out[std::size_t(x)], 4) != 0;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(std::all_of(out.begin() + c.count, out.end(), [](std::uint32_t v) { return v == 0x5A5A5A5Au; }));
  }
}

}  // namespace
}  // namespace dvr
