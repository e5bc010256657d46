// Garbage and truncated pictures: no crash, no write past the output, and the
// output keeps what it held. Run under the sanitizers.
#include <gtest/gtest.h>

#include <random>

#include "codec/velmar_codec.h"
#include "test_pictures.h"

namespace dvr {
namespace {

using test::Bytes;

constexpr int kW = 176, kH = 144;
constexpr std::size_t kGuard = 256;

// One key frame of the kind.
Bytes EncodeKeyFrame(int kind) {
  EncoderHandle enc(CreateEncoder(kind));
  EXPECT_TRUE(enc->Open(kW, kH, 20, kPictureUyvy, 1));
  Bytes out(1 << 18);
  std::uint32_t size = 0;
  std::uint8_t key = 0;
  const Bytes src = test::MakeUyvy(kW, kH, 0);
  enc->EndEncode(enc->Encode(src.data(), out.data(), out.size(), &size, &key, 0));
  out.resize(size);
  return out;
}

class Hostile : public ::testing::TestWithParam<int> {};

TEST_P(Hostile, RandomBytesLeaveTheOutputAsItWas) {
  DecoderHandle dec(CreateDecoder(GetParam()));
  ASSERT_TRUE(dec->Open(kW, kH, kPictureBgrx, 1));
  Bytes out(kW * kH * 4 + kGuard, 0x5A);
  Bytes before = out;
  std::mt19937 rng(GetParam() + 1);
  for (int i = 0; i < 300; ++i) {
    Bytes junk(1 + rng() % 6000);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
    const bool withStartCodes = i % 3 == 0;
    if (withStartCodes) {  // start codes make the parsers go deeper
      for (std::size_t k = 0; k + 4 < junk.size(); k += 97) {
        const std::uint8_t codes[] = {0xB6, 0x20, 0xB3, 0xD8};
        junk[k] = 0, junk[k + 1] = 0, junk[k + 2] = 1, junk[k + 3] = codes[rng() % 4];
        if (junk[k + 3] == 0xD8) junk[k] = 0xFF, junk[k + 1] = 0xD8, junk[k + 2] = 0xFF;
      }
    }
    const bool decoded = dec->Decode(junk.data(), out.data(), junk.size());
    if (!withStartCodes) {  // junk with start codes may happen to be a picture
      EXPECT_FALSE(decoded) << i;
      ASSERT_EQ(out, before) << "output changed by junk " << i;
    } else if (!decoded) {
      ASSERT_EQ(out, before) << "output changed by refused junk " << i;
    }
    before = out;
    for (std::size_t g = kW * kH * 4; g < out.size(); ++g) ASSERT_EQ(out[g], 0x5A) << "wrote past the output";
  }
}

TEST_P(Hostile, TruncatedPicturesNeverWritePastTheOutput) {
  const Bytes good = EncodeKeyFrame(GetParam());
  ASSERT_GT(good.size(), 100u);
  DecoderHandle dec(CreateDecoder(GetParam()));
  ASSERT_TRUE(dec->Open(kW, kH, kPictureBgrx, 1));
  Bytes out(kW * kH * 4 + kGuard, 0x5A);
  for (std::size_t n = 1; n < good.size(); n += 1 + n / 8) {
    const Bytes cut(good.begin(), good.begin() + n);  // exact-size heap block for the sanitizers
    const Bytes before = out;
    EXPECT_FALSE(dec->Decode(cut.data(), out.data(), cut.size())) << "cut at " << n;
    EXPECT_EQ(out, before) << "cut at " << n;
    for (std::size_t g = kW * kH * 4; g < out.size(); ++g) ASSERT_EQ(out[g], 0x5A) << "cut at " << n;
  }
  Bytes clean(kW * kH * 4);
  EXPECT_TRUE(dec->Decode(good.data(), clean.data(), good.size()));  // still decodes afterwards
}

// Widths that are not whole groups of 16 pixels: libswscale's vector rows
// wrote 8 bytes past such a picture (the last row of a top-down one).
TEST_P(Hostile, PicturesOfAnyEvenWidthStayInTheirOutput) {
  for (const int w : {200, 360, 94}) {
    const int h = 64;  // the test picture wants more than 48 rows
    EncoderHandle enc(CreateEncoder(GetParam()));
    ASSERT_TRUE(enc->Open(w, h, 20, kPictureUyvy, 1));
    Bytes frame(1 << 18);
    std::uint32_t size = 0;
    std::uint8_t key = 0;
    const Bytes src = test::MakeUyvy(w, h, 0);
    enc->EndEncode(enc->Encode(src.data(), frame.data(), frame.size(), &size, &key, 0));
    DecoderHandle dec(CreateDecoder(GetParam()));
    ASSERT_TRUE(dec->Open(w, h, kPictureBgrx, 1));
    Bytes out(std::size_t(w) * h * 4 + kGuard, 0x5A);
    ASSERT_TRUE(dec->Decode(frame.data(), out.data(), size)) << w;
    for (std::size_t g = std::size_t(w) * h * 4; g < out.size(); ++g) ASSERT_EQ(out[g], 0x5A) << "width " << w;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Hostile, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace dvr
