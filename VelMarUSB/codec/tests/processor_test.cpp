// The macroblock processor's reconstruction and output: pixel formats and
// row orders, the zero-vector rule, flat intra blocks, the inverse DCT's
// accuracy and saturation, the post-filter's lag, and a damaged picture taken back.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "codec/dequant_tables.h"
#include "codec/dsp.h"
#include "codec/macroblock_processor.h"
#include "codec/quant_scales.h"
#include "test_streams.h"

namespace dvr::usb::test {
namespace {

const int kFlatDc[6] = {100, 110, 120, 130, 90, 150};

// Decodes `pictures` (each a raw picture) through a stream in `format`;
// returns the last image.
Bytes Decode(RawBuilder& b, const std::vector<Bytes>& pictures, int format, int bytesPerPixel) {
  BoxPath path(b.Descriptor(), kFormatMpeg4, 3, format);
  const int w = b.Format().widthMb * 16, h = b.Format().heightMb * 16;
  Bytes image(static_cast<std::size_t>(w) * h * bytesPerPixel, 0xEE);
  for (const Bytes& p : pictures) {
    PictureIo io;
    io.input = p.data();
    io.inputLength = static_cast<std::uint32_t>(p.size());
    io.image = image.data();
    io.pitch = w * bytesPerPixel;
    path.stream->TranscodePicture(io);
  }
  return image;
}

struct Rgb {
  int b, g, r;
};
Rgb ToRgb(int y, int cb, int cr) {
  const int l = y > 16 ? 75 * (y - 16) : 0;
  auto clip = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  return {clip((l + 129 * (cb - 128)) >> 6), clip((l - 25 * (cb - 128) - 52 * (cr - 128)) >> 6),
          clip((l + 102 * (cr - 128)) >> 6)};
}

TEST(PixelFormats, ByteOrdersAndRowOrders) {
  // One macroblock column, two rows; quantiser 4 (DC scaler 8): a DC level
  // is the block's sample value.
  RawBuilder b(1, 2);
  b.Begin(kPictureI, 1);
  const int top[6] = {40, 80, 120, 160, 100, 200};
  const int bottom[6] = {210, 210, 210, 210, 150, 60};
  b.Intra(4, top);
  b.Intra(4, bottom);
  const std::vector<Bytes> pictures = {b.Finish()};
  // 4:2:2 orders.
  const Bytes yuyv = Decode(b, pictures, kPixelYuyv, 2), uyvy = Decode(b, pictures, kPixelUyvy, 2);
  EXPECT_EQ(Bytes(yuyv.begin(), yuyv.begin() + 4), (Bytes{40, 100, 40, 200}));
  EXPECT_EQ(Bytes(uyvy.begin(), uyvy.begin() + 4), (Bytes{100, 40, 200, 40}));
  EXPECT_EQ(uyvy[2 * 8 + 1], 80);             // block 1 at column 8
  EXPECT_EQ(uyvy[32 * 8 + 1], 120);           // block 2 at line 8
  EXPECT_EQ(uyvy[32 * 16], 150);              // second macroblock row
  // RGB, top-down and bottom-up, three and four bytes.
  struct Case {
    int format, bytes;
    bool bottomUp;
  } cases[] = {{kPixelBgr, 3, false}, {kPixelBgr0, 4, false}, {kPixelBgrBottomUp, 3, true}, {kPixelBgr0BottomUp, 4, true}};
  const Rgb first = ToRgb(40, 100, 200), last = ToRgb(210, 150, 60);
  for (const Case& c : cases) {
    const Bytes img = Decode(b, pictures, c.format, c.bytes);
    const std::size_t row = 16 * c.bytes;
    const std::uint8_t* firstLine = img.data() + (c.bottomUp ? 31 * row : 0);
    const std::uint8_t* lastLine = img.data() + (c.bottomUp ? 0 : 31 * row);
    EXPECT_EQ(firstLine[0], first.b) << c.format;
    EXPECT_EQ(firstLine[1], first.g) << c.format;
    EXPECT_EQ(firstLine[2], first.r) << c.format;
    if (c.bytes == 4) {
      EXPECT_EQ(firstLine[3], 0);
    }
    EXPECT_EQ(lastLine[0], last.b) << c.format;
    EXPECT_EQ(lastLine[2], last.r) << c.format;
  }
  // A format that writes nothing leaves the image alone.
  const Bytes none = Decode(b, pictures, 7, 2);
  EXPECT_EQ(none[0], 0xEE);
}

TEST(Reconstruction, FlatIntraBlocksTakeTheScaledDcTruncated) {
  struct Case {
    int quantiser, dc, luma;
  } cases[] = {{4, 100, 100}, {5, 15, 18}, {5, 16, 20}, {31, 40, 230}};
  for (const Case& c : cases) {
    RawBuilder b(1, 1);
    b.Begin(kPictureI, 1);
    const int dc[6] = {c.dc, c.dc, c.dc, c.dc, 64, 64};
    b.Intra(c.quantiser, dc);
    const Bytes img = Decode(b, {b.Finish()}, kPixelUyvy, 2);
    // ((dc x scaler x 524288) >> 16) >> 6, that is dc x scaler / 8 truncated.
    EXPECT_EQ(img[1], c.luma) << c.quantiser << " " << c.dc;
    EXPECT_EQ(c.luma, c.dc * kLumaDcScaler[c.quantiser] / 8);
  }
}

TEST(Reconstruction, VectorsOutOfThePictureArePredictedWithZero) {
  // Reference: two macroblocks whose luma blocks have distinct values.
  RawBuilder b(2, 1);
  b.Begin(kPictureI, 1);
  const int left[6] = {20, 40, 60, 80, 128, 128}, right[6] = {100, 120, 140, 160, 128, 128};
  b.Intra(4, left);
  b.Intra(4, right);
  const Bytes reference = b.Finish();
  struct Case {
    int vx, vy;
    int column0, column7, column16;  // luma of line 0
  } cases[] = {{-2, 0, 20, 20, 40},   // column 0: out of the picture, zero vectors; column 1 moves one sample left
               {0, 0, 20, 20, 100},
               {2, 0, 20, 40, 100},   // column 0 moves one sample right; column 1 would leave: zero
               {0, -2, 20, 20, 100},  // up: out for both
               {-1, 0, 20, 20, 70}};  // half sample: (40 + 100 + 1) / 2 on column 16
  for (const Case& c : cases) {
    b.Begin(kPictureP, 2);
    b.Predicted(4, c.vx, c.vy);
    b.Predicted(4, c.vx, c.vy);
    const Bytes img = Decode(b, {reference, b.Finish()}, kPixelUyvy, 2);
    EXPECT_EQ(img[1], c.column0) << c.vx << "," << c.vy;
    EXPECT_EQ(img[2 * 7 + 1], c.column7) << c.vx << "," << c.vy;
    EXPECT_EQ(img[2 * 16 + 1], c.column16) << c.vx << "," << c.vy;
  }
}

// The exact inverse DCT of coefficients in rows (vertical frequency first).
void ReferenceIdct(const double* x, double* out) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      double s = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
          s += (v ? 1 : std::sqrt(0.5)) * (u ? 1 : std::sqrt(0.5)) / 4 * x[v * 8 + u] *
               std::cos((2 * i + 1) * v * M_PI / 16) * std::cos((2 * j + 1) * u * M_PI / 16);
      out[i * 8 + j] = s;
    }
}

TEST(Reconstruction, InverseDctOfDequantisedLevelsStaysCloseToExact) {
  const CDequantTables tables(kFormatMpeg4, nullptr);
  std::mt19937 rng(3);
  int worst = 0;
  double sumSquares = 0;
  for (int round = 0; round < 500; ++round) {
    const int q = 1 + static_cast<int>(rng() % 31);
    std::int16_t in[64] = {};
    double exact[64] = {};
    const int n = 1 + static_cast<int>(rng() % 10);
    for (int i = 0; i < n; ++i) {
      const int k = static_cast<int>(rng() % 64), row = k / 8, col = k % 8;
      // Levels whose dequantised value stays in the standard's 12 bits.
      const int magnitude = std::min(1 + static_cast<int>(rng() % (row + col < 3 ? 40 : 8)), (2047 / q - 1) / 2);
      const int level = rng() % 2 ? magnitude : -magnitude;
      // H.263-style inverse quantisation as the standard gives it.
      const int value = q * (2 * magnitude + 1) - (q % 2 ? 0 : 1);
      exact[k] = level < 0 ? -value : value;
      in[col * 8 + row] = static_cast<std::int16_t>(CDequantTables::Dequantise(level, tables.Inter(q)[col * 8 + row], true));
    }
    double reference[64];
    ReferenceIdct(exact, reference);
    std::int16_t ours[64];
    InverseDct(in, ours);
    for (int i = 0; i < 64; ++i) {
      const double d = ours[i] - std::floor(reference[i] + 0.5);
      worst = std::max(worst, static_cast<int>(std::fabs(d)));
      sumSquares += d * d;
    }
  }
  // The scaled dequantisation leaves out the standard's -1 for even
  // quantisers; with rounding that stays within two sample values, and
  // rarely more than rounding.
  EXPECT_LE(worst, 2);
  EXPECT_LT(sumSquares / (500 * 64), 0.2);
}

// The transform's sums saturate: with the nine lowest frequencies at the
// largest value, the top-left corner, where every term adds up, stays at the
// top of the range and does not wrap round to a dark sample.
TEST(Reconstruction, InverseDctSaturatesInsteadOfWrapping) {
  std::int16_t in[64] = {};
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) in[col * 8 + row] = 32767;
  std::int16_t out[64];
  InverseDct(in, out);
  for (const int at : {0, 1, 8, 9}) EXPECT_EQ(out[at], 2047) << at;
}

TEST(PostFilter, OutputLagsOneRowAndOneColumn) {
  const int widthMb = 3, heightMb = 2;
  RawBuilder b(widthMb, heightMb);
  b.Begin(kPictureI, 1);
  for (int i = 0; i < widthMb * heightMb; ++i) b.Intra(4, kFlatDc);
  const Bytes picture = b.Finish();
  for (const int levelA : {0, 1}) {
    FormatBlock format = b.Format();
    PictureRecord pictureRecord{};
    CoefficientRecord coefficients{};
    CBitstreamReader* reader = nullptr;
    CreateBitstreamReader(&reader, &format, &pictureRecord, &coefficients);
    CMacroblockProcessor processor(reader, nullptr, &format, &pictureRecord, &coefficients, kPixelUyvy, 0, nullptr, 0);
    processor.SetRegion(levelA, 0, 0, widthMb - 1, 0, heightMb - 1);
    reader->SetInput(picture.data(), static_cast<std::uint32_t>(picture.size()));
    std::uint32_t bits = 0;
    ASSERT_EQ(reader->ParsePictureHeader(&bits), kParseDone);
    const int pitch = widthMb * 32;
    Bytes image(static_cast<std::size_t>(pitch) * heightMb * 16, 0xEE);
    processor.BeginPicture(true, false, 0, image.data(), pitch);
    auto shown = [&](int column, int row) { return image[static_cast<std::size_t>(row * 16) * pitch + column * 32] != 0xEE; };
    for (int i = 0; i < widthMb * heightMb; ++i) {
      std::uint32_t result = 0;
      ASSERT_TRUE(processor.ProcessMacroblock(&result, nullptr));
      const int column = i % widthMb, row = i / widthMb;
      for (int r = 0; r < heightMb; ++r) {
        for (int c = 0; c < widthMb; ++c) {
          const int done = r * widthMb + c;
          bool expected;
          if (levelA == 0) expected = done <= i;
          else if (row == heightMb - 1 && column == widthMb - 1) expected = true;  // the last one finishes all
          else if (r < row - 1 || (r == row - 1 && c < column)) expected = true;   // one row and one column behind
          else if (r == row - 1 && column == widthMb - 1) expected = true;         // the row above ends with its row
          else if (r == row && row == heightMb - 1 && c < column) expected = true; // the last row lags one
          else expected = false;
          EXPECT_EQ(shown(c, r), expected) << "level " << levelA << " after " << i << " at " << c << "," << r;
        }
      }
    }
    reader->Release();
  }
}

TEST(PostFilter, DeblockingSmoothsBlockEdgesInsideTheRegionOnly) {
  // Three macroblocks: a small step between the upper and the lower blocks.
  RawBuilder b(3, 1);
  b.Begin(kPictureI, 1);
  const int step[6] = {100, 100, 104, 104, 128, 128};
  for (int i = 0; i < 3; ++i) b.Intra(4, step);
  const Bytes picture = b.Finish();
  struct Case {
    StreamModeRecord mode;
    bool leftSmoothed, rightSmoothed;
  } cases[] = {{{0, 0, 0, 48, 16}, false, false},
               {{1, 0, 0, 48, 16}, true, true},
               {{1, 32, 0, 16, 16}, false, true},  // the region: the last two macroblocks
               {{9, 0, 0, 48, 16}, true, true}};
  for (const Case& c : cases) {
    BoxPath path(b.Descriptor(), kFormatMpeg4, 3);
    path.stream->SetStreamMode(255, 255, &c.mode);
    Bytes image(96 * 16), out;
    ASSERT_EQ(path.Transcode(picture, &out, &image), kStreamProduced);
    for (const int column : {4, 36}) {
      auto luma = [&](int line) { return image[static_cast<std::size_t>(line) * 96 + 2 * column + 1]; };
      const bool smoothed = luma(7) > 100 && luma(8) < 104;
      EXPECT_EQ(smoothed, column < 16 ? c.leftSmoothed : c.rightSmoothed) << "mode " << c.mode.mode << " column " << column;
      for (int line = 1; line < 16; ++line) EXPECT_GE(luma(line), luma(line - 1)) << line;  // still a ramp
      EXPECT_EQ(luma(0), 100);
      EXPECT_EQ(luma(15), 104);
    }
  }
}

TEST(Reconstruction, ADamagedPictureLeavesTheLastGoodOneShownAndReferenced) {
  RawBuilder b(2, 1);
  BoxPath path(b.Descriptor(), kFormatMpeg4, 3);
  Bytes image(64 * 16, 0xEE), out;
  b.Begin(kPictureI, 1);
  b.Intra(4, kFlatDc);
  b.Intra(4, kFlatDc);
  ASSERT_EQ(path.Transcode(b.Finish(), &out, &image), kStreamProduced);
  const Bytes good = image;
  // A P picture cut after its first macroblock, its first block changed.
  b.Begin(kPictureP, 2);
  const int bright[6] = {250, 250, 250, 250, 128, 128};
  b.Intra(4, bright);
  b.Intra(4, bright);
  Bytes cut = b.Finish();
  cut.resize(cut.size() - 4);
  EXPECT_EQ(path.Transcode(cut, &out, &image), kStreamDamaged);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(image, good);
  // The next P picture predicts from the last good picture.
  b.Begin(kPictureP, 3);
  b.Predicted(4, 0, 0);
  b.Predicted(4, 0, 0);
  EXPECT_EQ(path.Transcode(b.Finish(), &out, &image), kStreamProduced);
  EXPECT_EQ(image, good);
}

TEST(Reconstruction, ConvertToRgbGivesTheLastAnchorBottomUp) {
  RawBuilder b(1, 2);
  BoxPath path(b.Descriptor(), kFormatMpeg4, 3);
  b.Begin(kPictureI, 1);
  const int top[6] = {40, 40, 40, 40, 100, 200};
  const int bottom[6] = {210, 210, 210, 210, 150, 60};
  b.Intra(4, top);
  b.Intra(4, bottom);
  Bytes out;
  path.Transcode(b.Finish(), &out, nullptr);
  for (const int selector : {0, 3}) {
    const int bytes = selector == 0 ? 4 : 3;
    Bytes rgb(16 * 32 * bytes);
    ASSERT_EQ(path.stream->ConvertToRgb(rgb.data(), selector), 0u);
    const Rgb first = ToRgb(40, 100, 200);
    EXPECT_EQ(rgb[31 * 16 * bytes], first.b);  // the first line comes last
    EXPECT_EQ(rgb[31 * 16 * bytes + 2], first.r);
  }
  EXPECT_EQ(path.stream->ConvertToRgb(nullptr, 3), 2u);
}

}  // namespace
}  // namespace dvr::usb::test
