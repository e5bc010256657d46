// Encode-decode round trips, key frames, capacity and re-opening, per kind.
#include <gtest/gtest.h>

#include <algorithm>

#include "codec/codec_kinds.h"
#include "codec/velmar_codec.h"
#include "test_pictures.h"

namespace dvr {
namespace {

using test::Bytes;

// An empty data means that the encoder refused the picture; the tests check for that before they
// decode.
struct Encoded {
  Bytes data;
  bool key = false;
};

// Encodes one picture into a buffer of `capacity`; an empty result on failure.
Encoded EncodeOne(CVelmarEncoder& enc, const Bytes& picture, std::size_t capacity = 1 << 20, int force = 0) {
  Bytes out(capacity);
  // Both results start at 77, so the checks for zero below prove that a failed Encode cleared them
  // itself.
  std::uint32_t size = 77;
  std::uint8_t key = 77;
  const int token = enc.Encode(picture.data(), out.data(), out.size(), &size, &key, force);
  Encoded e;
  if (token == 0) {
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(key, 0);
    return e;
  }
  // A token other than 0 stands for a picture that is still open in the encoder, and it has to be
  // ended exactly once.
  EXPECT_TRUE(enc.EndEncode(token));
  out.resize(size);
  e.data = std::move(out);
  e.key = key != 0;
  return e;
}

// EXPECT is used here because a failing ASSERT returns without a value and so compiles only in
// void functions. After a failed Open the handle still goes back to the caller, and the failure is
// already recorded.
EncoderHandle OpenEncoder(int kind, int w, int h, int quality = 20, int format = kPictureUyvy) {
  EncoderHandle enc(CreateEncoder(kind));
  EXPECT_TRUE(enc);
  if (enc) {
    EXPECT_TRUE(enc->Open(w, h, quality, format, 1));
  }
  return enc;
}

DecoderHandle OpenDecoder(int kind, int w, int h, int format = kPictureBgrx) {
  DecoderHandle dec(CreateDecoder(kind));
  EXPECT_TRUE(dec);
  if (dec) {
    EXPECT_TRUE(dec->Open(w, h, format, 1));
  }
  return dec;
}

// The decoded picture turned top-down, whatever the kind's row order.
Bytes Upright(int kind, const Bytes& bgrx, int w) {
  return FindCodecKind(kind)->decodedBgrxBottomUp ? test::FlipRows(bgrx, w * 4) : bgrx;
}

class PerKind : public ::testing::TestWithParam<int> {};

// All pictures pass through one encoder and one decoder in order, because a predicted picture can
// only be rebuilt on top of the one before it.
TEST_P(PerKind, RoundTripStaysAboveQualityFloor) {
  const int kind = GetParam(), w = 352, h = 240;
  auto enc = OpenEncoder(kind, w, h, 20);
  auto dec = OpenDecoder(kind, w, h);
  Bytes out(w * h * 4);
  for (int t = 0; t < 12; ++t) {
    const Bytes src = test::MakeUyvy(w, h, t);
    const Encoded e = EncodeOne(*enc, src);
    ASSERT_FALSE(e.data.empty()) << t;
    ASSERT_TRUE(dec->Decode(e.data.data(), out.data(), e.data.size())) << t;
    // 28 dB is a mean squared error of about 103, so roughly 10 levels of error per byte. Upright
    // comes first because a flipped picture would be compared with the wrong rows.
    EXPECT_GT(test::PsnrBgrx(Upright(kind, out, w), test::UyvyToBgrx(src, w, h)), 28.0) << "picture " << t;
  }
}

TEST_P(PerKind, DecodedRowsFollowTheKindsOrder) {
  const int kind = GetParam(), w = 176, h = 144;
  auto enc = OpenEncoder(kind, w, h, 25);
  auto dec = OpenDecoder(kind, w, h);
  const Encoded e = EncodeOne(*enc, test::MakeUyvy(w, h, 0));  // dark top, bright bottom
  Bytes out(w * h * 4);
  ASSERT_TRUE(dec->Decode(e.data.data(), out.data(), e.data.size()));
  // The bright square of picture 0 lies in the top left corner, yet the order still shows: the
  // first 16 rows have a mean luma near 94, the last 16 one near 195.
  const bool firstRowsBright = test::MeanGreen(out, w, 0, 16) > test::MeanGreen(out, w, h - 16, h);
  EXPECT_EQ(firstRowsBright, FindCodecKind(kind)->decodedBgrxBottomUp);
}

TEST_P(PerKind, RgbInputInTheKindsRowOrderComesOutUpright) {
  const int kind = GetParam(), w = 176, h = 144;
  const Bytes upright = test::UyvyToBgrx(test::MakeUyvy(w, h, 3), w, h);
  // Encoder and decoder each have their own row order per kind, so the input is turned by
  // encoderBgrxBottomUp and the output by decodedBgrxBottomUp.
  const Bytes input = FindCodecKind(kind)->encoderBgrxBottomUp ? test::FlipRows(upright, w * 4) : upright;
  auto enc = OpenEncoder(kind, w, h, 25, kPictureBgrx);
  auto dec = OpenDecoder(kind, w, h);
  const Encoded e = EncodeOne(*enc, input);
  Bytes out(w * h * 4);
  ASSERT_TRUE(dec->Decode(e.data.data(), out.data(), e.data.size()));
  EXPECT_GT(test::PsnrBgrx(Upright(kind, out, w), upright), 30.0);
}

TEST_P(PerKind, FirstAndForcedPicturesAreKeyFramesWithinTheInterval) {
  const int kind = GetParam(), w = 176, h = 144;
  EncoderHandle enc(CreateEncoder(kind));
  // The option is the longest distance between key frames and is set before Open. With 15, a key
  // frame at picture 0 must be followed by another at picture 15 or sooner.
  ASSERT_TRUE(enc->SetOption(15));
  ASSERT_TRUE(enc->Open(w, h, 25, kPictureUyvy, 1));
  int sinceKey = 0, predicted = 0;
  for (int t = 0; t < 50; ++t) {
    // The comparison turns into 1 for picture 20 alone, which asks the encoder for a key frame
    // there.
    const Encoded e = EncodeOne(*enc, test::MakeUyvy(w, h, t), 1 << 20, t == 20);
    ASSERT_FALSE(e.data.empty());
    if (t == 0 || t == 20 || kind == 0) {  // every JPEG stands alone
      EXPECT_TRUE(e.key) << t;
    }
    // Counts the pictures since the last key frame: 0 on a key frame itself and at most 14 just
    // before the next one.
    sinceKey = e.key ? 0 : sinceKey + 1;
    predicted += e.key ? 0 : 1;
    EXPECT_LT(sinceKey, 15) << "picture " << t;
  }
  if (kind != 0) {
    // Guards against an encoder that passes the checks above by making every picture a key frame:
    // more than 35 predicted out of 50 leaves room for at most 14 key frames.
    EXPECT_GT(predicted, 35);  // MPEG-4 predicts between key frames
  }
}

TEST_P(PerKind, PictureThatDoesNotFitFailsWithoutOverrun) {
  const int kind = GetParam(), w = 352, h = 240;
  auto enc = OpenEncoder(kind, w, h, 30);
  const Bytes src = test::MakeUyvy(w, h, 1);
  // The encoder is told of 512 bytes only, while the buffer has 64 more that must keep their 0xA5.
  const std::size_t small = 512, guard = 64;
  Bytes out(small + guard, 0xA5);
  std::uint32_t size = 9;
  std::uint8_t key = 9;
  EXPECT_EQ(enc->Encode(src.data(), out.data(), small, &size, &key, 0), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(std::all_of(out.begin() + small, out.end(), [](std::uint8_t b) { return b == 0xA5; }));
  // The stream goes on from a fresh key frame, which decodes by itself.
  const Encoded next = EncodeOne(*enc, src);
  // The refused picture never reached a decoder, so a picture predicted from it could not be
  // rebuilt. The new decoder below has seen nothing before and would expose that.
  EXPECT_TRUE(next.key);
  auto dec = OpenDecoder(kind, w, h);
  Bytes pic(w * h * 4);
  EXPECT_TRUE(dec->Decode(next.data.data(), pic.data(), next.data.size()));
}

TEST_P(PerKind, DecoderReopenedAtANewSizeGoesOn) {
  const int kind = GetParam();
  auto enc = OpenEncoder(kind, 704, 480, 20);
  auto dec = OpenDecoder(kind, 352, 240);  // the player's start size
  const Bytes first = test::MakeUyvy(704, 480, 0), second = test::MakeUyvy(704, 480, 1);
  // The two are initialised from left to right, so the encoder sees the first picture before the
  // second and e1 can be predicted from e0.
  const Encoded e0 = EncodeOne(*enc, first), e1 = EncodeOne(*enc, second);
  Bytes small(352 * 240 * 4);
  ASSERT_TRUE(dec->Decode(e0.data.data(), small.data(), e0.data.size()));  // delivered at the opened size
  EXPECT_GT(test::PsnrBgrx(Upright(kind, small, 352),
                           test::ScaleBgrx(test::UyvyToBgrx(first, 704, 480), 704, 480, 352, 240)),
            25.0);
  // Reopening changes the output size but must keep the decoded reference picture: e1 holds only
  // the changes since e0, which was decoded before this call.
  ASSERT_TRUE(dec->Open(704, 480, kPictureBgrx, 1));
  Bytes full(704 * 480 * 4);
  ASSERT_TRUE(dec->Decode(e1.data.data(), full.data(), e1.data.size()));  // a P picture for MPEG-4
  EXPECT_GT(test::PsnrBgrx(Upright(kind, full, 704), test::UyvyToBgrx(second, 704, 480)), 30.0);
}

TEST_P(PerKind, EncoderReopenedAtANewSizeStartsWithAKeyFrame) {
  const int kind = GetParam();
  auto enc = OpenEncoder(kind, 352, 240);
  EncodeOne(*enc, test::MakeUyvy(352, 240, 0));
  // Two pictures leave the encoder with a reference at the old size, which the new size must not
  // predict from.
  EncodeOne(*enc, test::MakeUyvy(352, 240, 1));
  ASSERT_TRUE(enc->Open(176, 144, 20, kPictureUyvy, 1));
  const Encoded e = EncodeOne(*enc, test::MakeUyvy(176, 144, 2));
  EXPECT_TRUE(e.key);
  auto dec = OpenDecoder(kind, 176, 144);
  Bytes out(176 * 144 * 4);
  EXPECT_TRUE(dec->Decode(e.data.data(), out.data(), e.data.size()));
}

// The export's and the player's planar roads: pictures come top-down at the
// opened size (copied, converted or scaled), also when lent or kept rather
// than copied, and MPEG-4 encoders take them back.
TEST_P(PerKind, PlanarPicturesRoundTripUpright) {
  const int kind = GetParam(), w = 704, h = 480;
  auto enc = OpenEncoder(kind, w, h, 25);
  const Bytes src = test::MakeUyvy(w, h, 3);
  const Encoded e = EncodeOne(*enc, src);
  Bytes lumaIn;
  // In UYVY every odd byte is luma, so this gathers a plane laid out like the first w * h bytes of
  // the decoded picture.
  for (std::size_t i = 1; i < src.size(); i += 2) lumaIn.push_back(src[i]);
  // The stream stays 704x480; the first pass decodes at that size, the second at 352x240, where
  // the decoder has to scale.
  for (const int ow : {w, w / 2}) {
    const int oh = ow * h / w;
    auto dec = OpenDecoder(kind, ow, oh);  // opened for 32-bit pictures, as the export opens it
    Bytes yuv(std::size_t(ow) * oh * 3 / 2, 0);
    // The planes lie one after the other without padding: at 704x480 luma takes 337920 bytes, U
    // starts there, V starts at 422400, and the whole is 506880 bytes.
    const Yuv420Picture planes{yuv.data(), yuv.data() + ow * oh, yuv.data() + ow * oh * 5 / 4, ow, ow / 2, ow / 2};
    ASSERT_TRUE(dec->DecodeYuv420(e.data.data(), std::uint32_t(e.data.size()), planes)) << ow;
    // Lent instead of copied: the same planes at the same size.
    struct Copy final : Yuv420Sink {
      // Rows are appended without their stride padding, Y then U then V, so the result can be
      // compared byte for byte with yuv.
      Bytes got;
      int width = 0, height = 0;
      bool Take(const Yuv420View& p) override {
        width = p.width;
        height = p.height;
        for (int row = 0; row < p.height; ++row)
          got.insert(got.end(), p.y + row * p.yStride, p.y + row * p.yStride + p.width);
        for (const auto& [plane, stride] : {std::pair{p.u, p.uStride}, std::pair{p.v, p.vStride}})
          for (int row = 0; row < p.height / 2; ++row)
            got.insert(got.end(), plane + row * stride, plane + row * stride + p.width / 2);
        return true;
      }
    } lent;
    // Each way of delivery gets a decoder of its own. That works because e is the encoder's first
    // picture, a key frame that needs nothing before it.
    auto viewer = OpenDecoder(kind, ow, oh);
    ASSERT_TRUE(viewer->DecodeYuv420View(e.data.data(), std::uint32_t(e.data.size()), lent)) << ow;
    EXPECT_EQ(lent.width, ow);
    EXPECT_EQ(lent.height, oh);
    EXPECT_TRUE(lent.got == yuv) << ow;
    // Kept instead of copied: the same planes, and they stay so while the
    // decoder goes on with other pictures, after it is gone too.
    auto keeper = OpenDecoder(kind, ow, oh);
    std::shared_ptr<const Yuv420View> kept;
    ASSERT_TRUE(keeper->DecodeYuv420Kept(e.data.data(), std::uint32_t(e.data.size()), &kept)) << ow;
    // These pictures only keep the decoder busy while kept is held; whether they decode is
    // checked, their content is not.
    for (int t = 4; t < 7; ++t) {
      const Encoded other = EncodeOne(*enc, test::MakeUyvy(w, h, t));
      std::shared_ptr<const Yuv420View> next;
      ASSERT_TRUE(keeper->DecodeYuv420Kept(other.data.data(), std::uint32_t(other.data.size()), &next)) << ow;
    }
    // The decoder goes before kept is read, so the planes must be owned through the shared pointer
    // and not by the decoder.
    keeper.reset();
    Copy held;
    ASSERT_TRUE(held.Take(*kept));
    EXPECT_EQ(held.width, ow);
    EXPECT_EQ(held.height, oh);
    EXPECT_TRUE(held.got == yuv) << ow;
    // Luma rises from top to bottom.
    EXPECT_LT(yuv[std::size_t(ow) * 4], yuv[std::size_t(ow) * (oh - 4)]) << ow;
    // Only the full-size pass goes on, because the source luma and the re-encoding below are both
    // w by h.
    if (ow != w) continue;
    EXPECT_GT(test::PsnrBytes(Bytes(yuv.begin(), yuv.begin() + w * h), lumaIn), 30.0);
    // The encoder is opened for BGRX although it gets planes next: EncodeYuv420 must not depend on
    // the format given to Open.
    auto again = OpenEncoder(kind, w, h, 25, kPictureBgrx);
    Bytes out(1 << 20);
    std::uint32_t size = 0;
    std::uint8_t key = 0;
    const int token = again->EncodeYuv420(planes, out.data(), out.size(), &size, &key, 0);
    if (FindCodecKind(kind)->family == CodecFamily::kMjpeg) {  // its stream is 4:2:2
      EXPECT_EQ(token, 0);
      EXPECT_EQ(size, 0u);
      // This ends the full-size pass only; the half-size pass still has to run for this kind.
      continue;
    }
    ASSERT_NE(token, 0);
    EXPECT_TRUE(key);
    EXPECT_TRUE(again->EndEncode(token));
    auto back = OpenDecoder(1, w, h);  // re-encoded MPEG-4 is kind 1's stream
    Bytes bgrx(std::size_t(w) * h * 4);
    ASSERT_TRUE(back->Decode(out.data(), bgrx.data(), size));
    EXPECT_GT(test::PsnrBgrx(Upright(1, bgrx, w), test::UyvyToBgrx(src, w, h)), 30.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PerKind, ::testing::Values(0, 1, 2, 3));

TEST(Decoder, Yuy2OutputIsTopDownPacked422) {
  const int w = 176, h = 144;
  auto enc = OpenEncoder(1, w, h, 25);
  auto dec = OpenDecoder(1, w, h, kPictureYuy2);
  const Bytes src = test::MakeUyvy(w, h, 0);
  const Encoded e = EncodeOne(*enc, src);
  Bytes out(w * h * 2);
  ASSERT_TRUE(dec->Decode(e.data.data(), out.data(), e.data.size()));
  Bytes lumaIn, lumaOut;  // UYVY luma at odd bytes, YUY2 luma at even bytes
  for (std::size_t i = 0; i < src.size(); i += 2) {
    lumaIn.push_back(src[i + 1]);
    lumaOut.push_back(out[i]);
  }
  // The planes are compared without turning either one, so a picture that came out bottom-up would
  // fail here.
  EXPECT_GT(test::PsnrBytes(lumaIn, lumaOut), 30.0);
}

TEST(Codecs, RefuseWhatTheyCannotDo) {
  EXPECT_EQ(CreateEncoder(4), nullptr);
  EXPECT_EQ(CreateDecoder(-1), nullptr);
  EncoderHandle enc(CreateEncoder(1));
  // Each row is wrong in one respect: no size, an odd width, an unknown format, and a width that
  // is too large.
  struct Case { int w, h, format; } bad[] = {{0, 0, 1}, {351, 240, 1}, {352, 240, 7}, {8192, 240, 1}};
  for (const auto& c : bad) EXPECT_FALSE(enc->Open(c.w, c.h, 20, c.format, 1)) << c.w << "x" << c.h;
  EXPECT_FALSE(enc->SetOption(0));
  EXPECT_FALSE(enc->SetOption(301));
  const Bytes src = test::MakeUyvy(352, 240, 0);
  Bytes out(1 << 20);
  std::uint32_t size = 5;
  std::uint8_t key = 5;
  EXPECT_EQ(enc->Encode(src.data(), out.data(), out.size(), &size, &key, 0), 0);  // never opened
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(enc->Open(352, 240, 20, 1, 1));
  const int token = enc->Encode(src.data(), out.data(), out.size(), &size, &key, 0);
  EXPECT_NE(token, 0);
  // A token that was not handed out is refused and must leave the real one open, which the next
  // line ends.
  EXPECT_FALSE(enc->EndEncode(token + 1));
  EXPECT_TRUE(enc->EndEncode(token));
  EXPECT_FALSE(enc->EndEncode(token));  // already ended

  DecoderHandle dec(CreateDecoder(0));
  EXPECT_FALSE(dec->Open(0, 240, kPictureBgrx, 1));
  EXPECT_FALSE(dec->Open(352, 240, 2, 1));
  Bytes pic(352 * 240 * 4);
  // Both calls of Open failed, so the decoder must still count as closed, even though the buffer
  // holds a finished picture.
  EXPECT_FALSE(dec->Decode(out.data(), pic.data(), size));  // not open
}

}  // namespace
}  // namespace dvr
