// The pixel rules, and marking then checking whole pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include "VelMarWaterMark0100/wm_api.h"
#include "VelMarWaterMark0100/wm_image.h"
#include "VelMarWaterMark0100/wm_pixels.h"
#include "wm_test_images.h"

namespace {

using namespace dvr::wm;
using wmtest::Bytes;

TEST(PixelParity, SetPixelParityTable) {
  struct Case {
    std::array<uint8_t, 3> in;  // blue, green, red
    int phase;
    std::array<uint8_t, 3> out;
  } cases[] = {
      {{0, 0, 0}, 0, {1, 0, 1}},              // 0 becomes 1
      {{0, 0, 0}, 1, {0, 1, 0}},
      {{255, 255, 255}, 0, {255, 254, 255}},  // 255 becomes 254
      {{255, 255, 255}, 1, {254, 255, 254}},
      {{127, 127, 127}, 1, {128, 127, 128}},  // odd below the ceiling goes up
      {{129, 129, 129}, 1, {128, 129, 128}},  // odd at or above it goes down
      {{2, 2, 2}, 0, {1, 2, 1}},              // even goes down
      {{1, 2, 3}, 0, {1, 2, 3}},              // already right: untouched
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 3> p = c.in;
    SetPixelParity(p.data(), c.phase);
    EXPECT_EQ(p, c.out) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]) << " phase " << c.phase;
    EXPECT_TRUE(TestPixelParity(p.data(), c.phase));
  }
}

TEST(PixelParity, EveryValueMovesAtMostOneAndPasses) {
  for (int phase = 0; phase < 2; ++phase)
    for (int v = 0; v < 256; ++v)
      for (int other = 0; other < 256; other += 51) {
        std::array<uint8_t, 3> p = {uint8_t(v), uint8_t(other), uint8_t(255 - v)};
        const auto before = p;
        SetPixelParity(p.data(), phase);
        ASSERT_TRUE(TestPixelParity(p.data(), phase));
        ASSERT_FALSE(TestPixelParity(p.data(), 1 - phase));  // the two patterns differ in every bit
        for (int ch = 0; ch < 3; ++ch) ASSERT_LE(std::abs(p[ch] - before[ch]), 1);
      }
}

TEST(Marking, MarkThenCheckFindsNothingAndMarkingTwiceChangesNothing) {
  for (auto [w, h] : {std::pair{704, 576}, {352, 288}, {8, 1}, {1, 8}}) {
    const Bytes original = wmtest::Scene(w, h);
    const Bytes marked = wmtest::Marked(original);
    EXPECT_EQ(wmtest::Marked(marked), marked) << w << "x" << h;
    for (size_t i = 54; i < original.size(); ++i) ASSERT_LE(std::abs(marked[i] - original[i]), 1) << i;
    Bytes out(marked.size() - 54, 0xAA);
    CWaterMarkRegion region;
    EXPECT_EQ(WM_CheckingWaterMark(out.data(), out.size(), marked.data(), marked.size(), &region), 0);
    EXPECT_TRUE(region.empty());
    EXPECT_EQ(out, Bytes(out.size(), 0xAA));  // untouched
  }
}

// One channel of one pixel moved by 1 marks that pixel and the one after it
// in memory order, which for the last pixel of a memory row is the first
// pixel of the row above it in the picture.
TEST(Marking, OneChannelChangedMarksTwoPixels) {
  const int w = 16, h = 8;
  struct Case {
    int x, y, channel;
    std::vector<MarkedPixel> marked;  // in scan order
  } cases[] = {
      {5, 3, 0, {{5, 3}, {6, 3}}},
      {0, 0, 2, {{0, 0}, {1, 0}}},
      {w - 1, 4, 1, {{w - 1, 4}, {0, 3}}},   // row wrap
      {w - 1, 0, 0, {{w - 1, 0}}},           // the last pixel of all: nothing follows
  };
  const Bytes marked = wmtest::Marked(wmtest::Scene(w, h));
  for (const Case& c : cases) {
    Bytes edited = marked;
    uint8_t& v = edited[wmtest::PixelOffset(edited, c.x, c.y) + c.channel];
    v = v == 255 ? 254 : v + 1;
    CWaterMarkImage image;
    ASSERT_TRUE(image.Load(edited));
    image.ScanPixels();
    EXPECT_EQ(image.marked(), c.marked) << c.x << "," << c.y;
    // The check paints exactly those pixels white.
    Bytes out(edited.size() - 54);
    ASSERT_EQ(WM_CheckingWaterMark(out.data(), out.size(), edited.data(), edited.size(), nullptr), 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t at = wmtest::PixelOffset(edited, x, y) - 54;
        const bool white = out[at] == 255 && out[at + 1] == 255 && out[at + 2] == 255;
        const bool listed = std::find(c.marked.begin(), c.marked.end(), MarkedPixel{x, y}) != c.marked.end();
        ASSERT_EQ(white, listed) << x << "," << y;
      }
  }
}

// A lone marked pixel (the wrapped trailing pixel of a run) is framed by the
// pixel grown by 1, not left with an empty rectangle.
TEST(Marking, LonePixelsGetTheirOwnRectangle) {
  const int w = 16, h = 8;
  Bytes edited = wmtest::Marked(wmtest::Scene(w, h));
  edited[wmtest::PixelOffset(edited, w - 1, 4)] ^= 1;
  CWaterMarkRegion region;
  Bytes out(edited.size() - 54);
  ASSERT_EQ(WM_CheckingWaterMark(out.data(), out.size(), edited.data(), edited.size(), &region), 1);
  const std::vector<WmRect> want = {{-1, 2, 1, 4}, {w - 2, 3, w, 5}};
  EXPECT_EQ(region.rects(), want);
}

// Rows of 350 pixels are 1,050 bytes padded to 1,052: the two padding bytes
// are no part of the picture. Whatever they hold the check passes, and an
// edit of a row's last pixel is found there, not two bytes off.
TEST(Marking, RowPaddingIsNoPartOfThePicture) {
  const int w = 350, h = 6;
  const Bytes marked = wmtest::Marked(wmtest::Scene(w, h));
  Bytes padded = marked;
  for (int y = 0; y < h; ++y) {
    const size_t after = wmtest::PixelOffset(padded, w - 1, y) + 3;
    padded[after] = uint8_t(0x5A + y);
    padded[after + 1] = 0xFF;
  }
  Bytes out(padded.size() - 54);
  EXPECT_EQ(WM_CheckingWaterMark(out.data(), out.size(), padded.data(), padded.size(), nullptr), 0);

  Bytes edited = marked;
  edited[wmtest::PixelOffset(edited, w - 1, 2) + 1] ^= 1;
  CWaterMarkImage image;
  ASSERT_TRUE(image.Load(edited));
  image.ScanPixels();
  // The row's last pixel, then the first of the next memory row (the row above).
  EXPECT_EQ(image.marked(), (std::vector<MarkedPixel>{{w - 1, 2}, {0, 1}}));
}

// A changed pixel and the one after it in memory order are marked; the frame
// holds the changed pixel strictly inside, not on its edge.
TEST(Marking, AOnePixelEditIsFramedInside) {
  const int w = 64, h = 48;
  for (const auto& [x, y] : {std::pair{20, 10}, std::pair{0, 30}, std::pair{62, 47}}) {
    Bytes edited = wmtest::Marked(wmtest::Scene(w, h));
    edited[wmtest::PixelOffset(edited, x, y) + 2] ^= 1;
    CWaterMarkRegion region;
    Bytes out(edited.size() - 54);
    ASSERT_EQ(WM_CheckingWaterMark(out.data(), out.size(), edited.data(), edited.size(), &region), 1);
    ASSERT_EQ(region.rects().size(), 1u) << x << "," << y;
    const WmRect r = region.rects().front();
    EXPECT_TRUE(r.left < x && x < r.right && r.top < y && y < r.bottom)
        << x << "," << y << " in " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_EQ(r, (WmRect{x - 1, y - 1, x + 2, y + 1}));
  }
}

// The mark hangs on each pixel's phase alone, so a patch of the marked
// picture copied elsewhere in it by an even offset (x + y even) still
// carries a valid mark and is not found: a limit of the design, which the
// README states. By an odd offset every copied pixel fails.
TEST(Marking, APatchCopiedWithinThePictureByAnEvenOffsetIsNotFound) {
  const int w = 64, h = 48;
  const Bytes marked = wmtest::Marked(wmtest::Scene(w, h));
  auto copy = [&](int dx, int dy) {
    Bytes b = marked;
    for (int y = 4; y < 12; ++y)
      for (int x = 4; x < 12; ++x)
        std::memcpy(&b[wmtest::PixelOffset(b, x + dx, y + dy)], &marked[wmtest::PixelOffset(marked, x, y)], 3);
    return b;
  };
  for (const auto& [dx, dy, found] : {std::tuple{20, 10, false}, std::tuple{31, 20, true}}) {
    const Bytes b = copy(dx, dy);
    ASSERT_NE(b, marked) << "the patch changed the picture";
    Bytes out(b.size() - 54);
    CWaterMarkRegion region;
    EXPECT_EQ(WM_CheckingWaterMark(out.data(), out.size(), b.data(), b.size(), &region), found ? 1 : 0)
        << dx << "," << dy;
  }
}

TEST(Marking, ImageSizeZeroTakesFileSizeLessOffset) {
  Bytes file = wmtest::Scene(8, 4);
  wmtest::PutU32(file, 34, 0);
  WmLayout layout;
  ASSERT_TRUE(CheckBitmapImage(file, &layout));
  EXPECT_EQ(layout.pixelSize, 8u * 4 * 3);
  EXPECT_EQ(wmtest::Marked(file).size(), file.size());
}

}  // namespace
