// Our 4:2:0 to YUY2 repacking: every luma byte as it is, each chroma pair
// beside the two luma rows it serves, through the vector steps and the tails
// after them, within the rows' stride; and the decoder's YUY2 pictures of an
// MPEG-4 stream are that repacking of its own 4:2:0 pictures.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/velmar_codec.h"
#include "decoder/yuv420_to_yuy2.h"
#include "test_pictures.h"

namespace dvr {
namespace {

using Plane = std::vector<std::uint8_t>;

TEST(Yuv420ToYuy2, RepacksEveryPixelWithItsChromaRow) {
  // D1; tails after the last 16 pixels; a two-pixel picture; odd heights.
  struct Case { int w, h; } cases[] = {{704, 480}, {50, 7}, {18, 3}, {2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    const int cw = c.w / 2, ch = (c.h + 1) / 2;
    std::mt19937 rng(unsigned(c.w * 31 + c.h));
    Plane y(std::size_t(c.w) * c.h), u(std::size_t(cw) * ch), v(u.size());
    for (auto* p : {&y, &u, &v})
      for (auto& b : *p) b = std::uint8_t(rng());
    const std::ptrdiff_t stride = c.w * 2 + 6;  // a padded row: the padding stays as it was
    Plane out(std::size_t(stride) * c.h, 0xEE);
    Yuv420ToYuy2({y.data(), u.data(), v.data(), c.w, cw, cw}, c.w, c.h, out.data(), stride);
    for (int row = 0; row < c.h; ++row)
      for (int x = 0; x < c.w; x += 2) {
        const std::uint8_t* o = &out[std::size_t(row * stride + 2 * x)];
        const std::size_t l = std::size_t(row) * c.w + x, k = std::size_t(row / 2) * cw + x / 2;
        ASSERT_EQ(o[0], y[l]) << row << "," << x;
        ASSERT_EQ(o[1], u[k]) << row << "," << x;
        ASSERT_EQ(o[2], y[l + 1]) << row << "," << x;
        ASSERT_EQ(o[3], v[k]) << row << "," << x;
        if (x + 2 == c.w) {
          for (int pad = 0; pad < 6; ++pad) ASSERT_EQ(o[4 + pad], 0xEE) << row;
        }
      }
  }
}

TEST(Yuv420ToYuy2, TheDecodersYuy2IsItsOwn420Repacked) {
  const int w = 352, h = 240;
  EncoderHandle e(CreateEncoder(1));
  ASSERT_TRUE(e && e->Open(w, h, 20, kPictureUyvy, 1));
  DecoderHandle planar(CreateDecoder(1)), packed(CreateDecoder(1));
  ASSERT_TRUE(planar && planar->Open(w, h, kPictureBgrx, 1));
  ASSERT_TRUE(packed && packed->Open(w, h, kPictureYuy2, 1));
  Plane stream(std::size_t(w) * h * 4), yuv(std::size_t(w) * h * 3 / 2), yuy2(std::size_t(w) * h * 2), want(yuy2.size());
  for (int t = 0; t < 3; ++t) {
    const Plane src = test::MakeUyvy(w, h, t);
    std::uint32_t size = 0;
    std::uint8_t key = 0;
    const int v = e->Encode(src.data(), stream.data(), stream.size(), &size, &key, 0);
    ASSERT_NE(v, 0);
    std::uint8_t* u = yuv.data() + std::size_t(w) * h;
    ASSERT_TRUE(planar->DecodeYuv420(stream.data(), size, {yuv.data(), u, u + w * h / 4, w, w / 2, w / 2}));
    ASSERT_TRUE(packed->Decode(stream.data(), yuy2.data(), size));
    e->EndEncode(v);
    Yuv420ToYuy2({yuv.data(), u, u + w * h / 4, w, w / 2, w / 2}, w, h, want.data(), w * 2);
    EXPECT_TRUE(yuy2 == want) << "picture " << t;
  }
}

}  // namespace
}  // namespace dvr
