// The time stamp in the picture's memory: upright near the bottom edge for
// either row order, lit pixels only, in the columns the width gives.
#include "time_stamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "codec/codec_kinds.h"
#include "codec/velmar_codec.h"
#include "test_pictures.h"

namespace dvr::avi {
namespace {

struct Box {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;  // picture rows, 0 = top
};

// The lit (pure red) pixels' extent, in picture rows counted from the top.
Box RedExtent(const std::vector<uint8_t>& px, int w, int h, bool bottom_up) {
  Box b;
  for (int mem = 0; mem < h; ++mem)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = px.data() + (size_t(mem) * size_t(w) + size_t(x)) * 4;
      if (p[0] != 0 || p[1] != 0 || p[2] != 255) continue;
      const int row = bottom_up ? h - 1 - mem : mem;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, row);
      b.bottom = std::max(b.bottom, row);
    }
  return b;
}

TEST(TimeStamp, LiesAlongTheBottomEdgeInTheWidthsColumns) {
  SYSTEMTIME t{};
  t.wYear = 2008;  // the digits 0 and 8 light the leftmost glyph column
  t.wMonth = 12;
  t.wDay = 31;
  t.wHour = 23;
  t.wMinute = 59;
  t.wSecond = 58;
  struct Case {
    int w, h;
    bool bottomUp;
    int left;
  } cases[] = {{352, 240, true, 200}, {352, 240, false, 200}, {704, 480, true, 550}, {720, 576, false, 550}};
  for (const Case& c : cases) {
    std::vector<uint8_t> px(size_t(c.w) * size_t(c.h) * 4, 0x40);
    DrawTimeStamp({px.data(), c.w, c.h, c.bottomUp}, t);
    const Box b = RedExtent(px, c.w, c.h, c.bottomUp);
    EXPECT_EQ(b.left, c.left) << c.w;
    EXPECT_LE(b.right, c.left + 151) << c.w;
    EXPECT_GE(b.right, c.left + 144) << c.w;
    // Glyph rows 0-15 on memory rows 16-1 of a bottom-up picture: rows h-17 to h-2 from the top.
    EXPECT_GE(b.top, c.h - 17) << c.w;
    EXPECT_LE(b.bottom, c.h - 2) << c.w;
  }
}

TEST(TimeStamp, GlyphsAreUprightAndOnlyLitPixelsChange) {
  const int w = 16, h = 20;
  for (bool bottom_up : {true, false}) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 0x40);
    DrawGlyph({px.data(), w, h, bottom_up}, 10, 0);  // the low bar: glyph rows 13 and 14 only
    const Box b = RedExtent(px, w, h, bottom_up);
    // Glyph row r lies on picture row h - 17 + r.
    EXPECT_EQ(b.top, h - 17 + 13) << bottom_up;
    EXPECT_EQ(b.bottom, h - 17 + 14) << bottom_up;
    EXPECT_EQ(b.left, 1);  // 0x38 on row 13, 0x7C on row 14
    EXPECT_EQ(b.right, 5);
    size_t changed = 0;
    for (size_t i = 0; i < px.size(); i += 4) changed += px[i + 2] != 0x40;
    EXPECT_EQ(changed, 3u + 5u);
  }
  // Outside the picture nothing is written.
  std::vector<uint8_t> small(4 * 4 * 4, 0x40);
  DrawGlyph({small.data(), 4, 4, true}, 8, 2);
  DrawGlyph({small.data(), 4, 4, false}, 8, -20);
}

// A coloured, textured camera-like picture (B G R X, top-down).
std::vector<uint8_t> ColourPicture(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      const int checker = ((x / 6 + y / 6) % 2) * 40;
      p[0] = uint8_t(40 + (x * 160) / w + checker / 2);
      p[1] = uint8_t(30 + (y * 180) / h + checker);
      p[2] = uint8_t(200 - (x * 150) / w + (x * y) % 23);
      p[3] = 0;
    }
  return px;
}

// The export stamps MPEG-4 pictures in the decoder's 4:2:0 picture; this is
// the picture the stamp on the 32-bit picture gives, through the same codecs,
// at the finest quantiser so the codec's own loss stays out of the way.
TEST(TimeStamp, PlanarStampGivesThe32BitStampsPicture) {
  const SYSTEMTIME t{2008, 12, 3, 31, 23, 59, 58, 0};
  struct Case {
    int kind, w, h;
  } cases[] = {{1, 704, 480}, {2, 352, 240}, {1, 720, 576}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const CodecKindInfo* info = FindCodecKind(c.kind);
    // One recorded frame of the kind.
    EncoderHandle recorder(CreateEncoder(c.kind));
    ASSERT_TRUE(recorder->Open(c.w, c.h, 30, kPictureBgrx, 1));
    std::vector<uint8_t> source = ColourPicture(c.w, c.h), frame(1 << 21);
    if (info->encoderBgrxBottomUp) source = test::FlipRows(source, c.w * 4);
    uint32_t size = 0;
    uint8_t key = 0;
    int v = recorder->Encode(source.data(), frame.data(), frame.size(), &size, &key, 1);
    ASSERT_NE(v, 0);
    recorder->EndEncode(v);
    frame.resize(size);

    // The 32-bit road: decode, stamp, turn over where the encoder wants the other order, encode.
    DecoderHandle d32(CreateDecoder(c.kind));
    ASSERT_TRUE(d32->Open(c.w, c.h, kPictureBgrx, 1));
    std::vector<uint8_t> bgrx(size_t(c.w) * size_t(c.h) * 4);
    ASSERT_TRUE(d32->Decode(frame.data(), bgrx.data(), uint32_t(frame.size())));
    DrawTimeStamp(Picture32{bgrx.data(), c.w, c.h, info->decodedBgrxBottomUp}, t);
    if (info->decodedBgrxBottomUp != info->encoderBgrxBottomUp) bgrx = test::FlipRows(bgrx, c.w * 4);
    // The planar road.
    DecoderHandle d420(CreateDecoder(c.kind));
    ASSERT_TRUE(d420->Open(c.w, c.h, kPictureBgrx, 1));
    std::vector<uint8_t> yuv(size_t(c.w) * size_t(c.h) * 3 / 2);
    const Yuv420Picture planes{yuv.data(), yuv.data() + c.w * c.h, yuv.data() + c.w * c.h * 5 / 4,
                               c.w, c.w / 2, c.w / 2};
    ASSERT_TRUE(d420->DecodeYuv420(frame.data(), uint32_t(frame.size()), planes));
    DrawTimeStamp(planes, c.w, c.h, t);

    // Both encoded as the export does, and decoded upright for the comparison.
    auto upright = [&](auto encode) {
      EncoderHandle e(CreateEncoder(c.kind));
      EXPECT_TRUE(e->SetOption(15));
      EXPECT_TRUE(e->Open(c.w, c.h, 30, kPictureBgrx, 1));
      std::vector<uint8_t> out(1 << 21), picture(size_t(c.w) * size_t(c.h) * 4);
      uint32_t n = 0;
      uint8_t k = 0;
      const int token = encode(*e, out.data(), out.size(), &n, &k);
      EXPECT_NE(token, 0);
      e->EndEncode(token);
      DecoderHandle d(CreateDecoder(1));  // re-encoded MPEG-4 of every kind is kind 1's stream
      EXPECT_TRUE(d->Open(c.w, c.h, kPictureBgrx, 1));
      EXPECT_TRUE(d->Decode(out.data(), picture.data(), n));
      return test::FlipRows(picture, c.w * 4);  // kind 1 decodes bottom-up
    };
    const std::vector<uint8_t> old_road = upright([&](CVelmarEncoder& e, uint8_t* o, size_t cap, uint32_t* n,
                                                      uint8_t* k) { return e.Encode(bgrx.data(), o, cap, n, k, 1); });
    const std::vector<uint8_t> new_road = upright([&](CVelmarEncoder& e, uint8_t* o, size_t cap, uint32_t* n,
                                                      uint8_t* k) { return e.EncodeYuv420(planes, o, cap, n, k, 1); });
    EXPECT_GE(test::PsnrBgrx(old_road, new_road), 40.0);
    // The stamp's band alone, and its lit pixels: the same glyphs in the same red.
    std::vector<uint8_t> mask(size_t(c.w) * size_t(c.h) * 4, 0);
    DrawTimeStamp(Picture32{mask.data(), c.w, c.h, false}, t);
    const int x0 = StampColumn(c.w), y0 = c.h - 17;
    int worst = 0, band = 0, lit = 0;
    double band_sum = 0, lit_sum = 0;
    for (int y = y0; y < y0 + kGlyphHeight; ++y)
      for (int x = x0; x < std::min(c.w, x0 + 152); ++x) {
        const size_t at = (size_t(y) * size_t(c.w) + size_t(x)) * 4;
        for (int ch = 0; ch < 3; ++ch) {
          const int d = std::abs(int(old_road[at + size_t(ch)]) - int(new_road[at + size_t(ch)]));
          worst = std::max(worst, d);
          band_sum += d;
          ++band;
          if (mask[at + 2]) lit_sum += d, ++lit;
        }
      }
    ASSERT_GT(lit, 0);
    EXPECT_LE(band_sum / band, 4.0);
    EXPECT_LE(lit_sum / lit, 4.0);
    EXPECT_LE(worst, 32);
  }
}

}  // namespace
}  // namespace dvr::avi
