// Our 32-bit to 4:2:0 converter against libswscale's BT.601 result on smooth
// pictures (where 2x2 means and libswscale's chroma filter agree), both row
// orders, and the extremes of the range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "av_handles.h"
#include "encoder/bgrx_to_yuv420.h"

namespace dvr {
namespace {

using Plane = std::vector<std::uint8_t>;

// Tightly packed planes for even sides, each chroma plane a quarter of the luma. Planes points
// into the vectors, so its result is valid only while this object lives, and it must be given the
// constructor's width.
struct Yuv {
  Plane y, u, v;
  Yuv(int w, int h) : y(w * h), u(w * h / 4), v(w * h / 4) {}
  Yuv420Planes Planes(int w) { return {y.data(), u.data(), v.data(), w, w / 2, w / 2}; }
};

// Blue rises to the right, green downwards, and red falls along both, so swapped channels or rows
// would change the result. Both sides must be at least 2, or the divisions are by zero.
Plane Gradient(int w, int h) {
  Plane p(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* q = &p[(static_cast<std::size_t>(y) * w + x) * 4];
      q[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
      q[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
      q[2] = static_cast<std::uint8_t>(255 - (x + y) * 255 / (w + h - 2));
      q[3] = 0xA5;  // the fourth byte is ignored
    }
  return p;
}

// The reference result, with the same range flags the encoder uses: full-range input, video-range
// output.
Yuv BySwscale(const Plane& bgrx, int w, int h) {
  Yuv out(w, h);
  SwsPtr s(MakeScaler(nullptr, w, h, AV_PIX_FMT_BGR0, true, w, h, AV_PIX_FMT_YUV420P, false));
  const std::uint8_t* src[4] = {bgrx.data()};
  const int srcStride[4] = {w * 4};
  std::uint8_t* dst[4] = {out.y.data(), out.u.data(), out.v.data()};
  const int dstStride[4] = {w, w / 2, w / 2};
  sws_scale(s.get(), src, srcStride, 0, h, dst, dstStride);
  return out;
}

// Both planes must have the same length. The bytes widen to int before the subtraction, so a
// negative difference is kept for abs.
int MaxDifference(const Plane& a, const Plane& b) {
  int m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

// Chroma gets the wider tolerance because libswscale filters it where ours takes a plain 2x2 mean.
TEST(BgrxToYuv420, MatchesTheGenericConverterOnSmoothPictures) {
  constexpr int kW = 176, kH = 120;
  const Plane picture = Gradient(kW, kH);
  const Yuv expected = BySwscale(picture, kW, kH);
  Yuv ours(kW, kH);
  BgrxToYuv420(picture.data(), kW * 4, kW, kH, ours.Planes(kW));
  EXPECT_LE(MaxDifference(ours.y, expected.y), 1);
  EXPECT_LE(MaxDifference(ours.u, expected.u), 2);
  EXPECT_LE(MaxDifference(ours.v, expected.v), 2);
}

// Storing the rows in reverse and reading them back from the last one must give the upright
// picture exactly; the arithmetic sees the same pixels, so no tolerance is allowed.
TEST(BgrxToYuv420, ReadsLastRowFirstThroughANegativeStride) {
  constexpr int kW = 64, kH = 48;
  const Plane picture = Gradient(kW, kH);
  Plane flipped(picture.size());
  for (int y = 0; y < kH; ++y)
    std::copy_n(&picture[static_cast<std::size_t>(kH - 1 - y) * kW * 4], kW * 4,
                &flipped[static_cast<std::size_t>(y) * kW * 4]);
  Yuv upright(kW, kH), turned(kW, kH);
  BgrxToYuv420(picture.data(), kW * 4, kW, kH, upright.Planes(kW));
  BgrxToYuv420(flipped.data() + static_cast<std::size_t>(kH - 1) * kW * 4, -kW * 4, kW, kH,
               turned.Planes(kW));
  EXPECT_EQ(upright.y, turned.y);
  EXPECT_EQ(upright.u, turned.u);
  EXPECT_EQ(upright.v, turned.v);
}

TEST(BgrxToYuv420, BlackWhiteAndPrimariesLandOnVideoRange) {
  struct Case {
    std::uint8_t b, g, r;
    int y, u, v;
  };
  // Red, for example: luma is (66 x 255 + 128 + 4096) >> 8 = 82, and V, from a sum of four pixels,
  // is (112 x 1020 + 512 + 131072) >> 10 = 240.
  const Case cases[] = {
      {0, 0, 0, 16, 128, 128},      {255, 255, 255, 235, 128, 128}, {0, 0, 255, 82, 90, 240},
      {0, 255, 0, 145, 54, 34},     {255, 0, 0, 41, 240, 110},
  };
  for (const Case& c : cases) {
    // Four equal pixels make the smallest picture with a chroma sample, and their mean is the
    // colour itself.
    Plane picture(2 * 2 * 4);
    for (int i = 0; i < 4; ++i) {
      picture[i * 4] = c.b;
      picture[i * 4 + 1] = c.g;
      picture[i * 4 + 2] = c.r;
    }
    Yuv out(2, 2);
    BgrxToYuv420(picture.data(), 8, 2, 2, out.Planes(2));
    SCOPED_TRACE(::testing::Message() << "bgr " << int(c.b) << " " << int(c.g) << " " << int(c.r));
    EXPECT_NEAR(out.y[0], c.y, 1);
    EXPECT_NEAR(out.u[0], c.u, 1);
    EXPECT_NEAR(out.v[0], c.v, 1);
  }
}

}  // namespace
}  // namespace dvr
