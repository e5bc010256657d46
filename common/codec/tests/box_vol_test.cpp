/*
 * Checks BitWriter's packing and the layer header that BuildBoxVolHeader makes from a size, a
 * frame rate and optional matrices. ReadLayer walks a built header with BitReader up to quant_type
 * and hands back the bit position there, from which the matrix test goes on. BitReader has no
 * bounds check, so a header's exact length is asserted before it is read.
 */
#include <gtest/gtest.h>

#include "codec/bit_writer.h"
#include "codec/box_vol.h"
#include "codec/codec_kinds.h"

namespace dvr {
namespace {

// Reads bits back MSB first.
struct BitReader {
  const std::vector<std::uint8_t>& b;
  std::size_t pos = 0;
  std::uint32_t Get(int n) {
    std::uint32_t v = 0;
    // Above 32 bits the oldest ones shift out of v, so a call such as Get(57 * 8) serves as a
    // plain skip.
    for (int i = 0; i < n; ++i, ++pos) v = (v << 1) | ((b[pos / 8] >> (7 - pos % 8)) & 1u);
    return v;
  }
};

TEST(BitWriter, PacksHighBitFirstAndStuffs) {
  BitWriter w;
  w.Put(0b101, 3);
  w.Put(0xABCD, 16);
  // The 19 bits so far leave 101 in the third byte; stuffing adds a 0 and four 1s, giving 10101111
  // = 0xAF.
  w.StuffToByte();
  EXPECT_TRUE(w.Aligned());
  EXPECT_EQ(w.Bytes(), (std::vector<std::uint8_t>{0xB5, 0x79, 0xAF}));
  w.StuffToByte();  // aligned: a whole stuffing byte
  EXPECT_EQ(w.Bytes().back(), 0x7F);
}

struct LayerFields {
  std::uint32_t resolution, fixedRate, increment, width, height, quantType;
  std::size_t afterQuantType;  // bit position after quant_type
};

LayerFields ReadLayer(const std::vector<std::uint8_t>& vol) {
  BitReader r{vol};
  EXPECT_EQ(r.Get(32), 0x100u);
  EXPECT_EQ(r.Get(32), 0x120u);
  r.Get(1);
  EXPECT_EQ(r.Get(8), 1u);  // Simple Object
  // Skips the identifier flag with its 4 + 3 bits, then aspect, control flag and shape. The count
  // holds only for a header with the identifier but without extended aspect or control parameters.
  r.Get(1 + 4 + 3 + 4 + 1 + 2);
  LayerFields f{};
  EXPECT_EQ(r.Get(1), 1u);
  f.resolution = r.Get(16);
  EXPECT_EQ(r.Get(1), 1u);
  f.fixedRate = r.Get(1);
  // 15 bits because the resolution is 30000: 14 bits end at 16383.
  f.increment = r.Get(15);
  EXPECT_EQ(r.Get(1), 1u);
  f.width = r.Get(13);
  EXPECT_EQ(r.Get(1), 1u);
  f.height = r.Get(13);
  EXPECT_EQ(r.Get(1), 1u);
  r.Get(1 + 1 + 2 + 1);  // interlaced, obmc_disable, sprite_enable, not_8_bit
  f.quantType = r.Get(1);
  f.afterQuantType = r.pos;
  return f;
}

TEST(BoxVol, LayerCarriesSizeRateAndFixedPeriod) {
  struct Case {
    int width, height;
    double rate;
    // 30000 ticks a second divided by the rate, so 25.0 gives 1200.
    std::uint32_t increment;
  } cases[] = {{704, 480, kUsbBoxFrameRate, 1001}, {704, 576, 25.0, 1200}, {352, 240, 30.0, 1000}};
  for (const auto& c : cases) {
    const auto vol = BuildBoxVolHeader(c.width, c.height, c.rate);
    ASSERT_EQ(vol.size(), 21u) << c.rate;
    const LayerFields f = ReadLayer(vol);
    EXPECT_EQ(f.resolution, 30000u);
    EXPECT_EQ(f.fixedRate, 1u);
    EXPECT_EQ(f.increment, c.increment);
    EXPECT_EQ(f.width, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(f.height, static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(f.quantType, 0u);
    // Seven flags after quant_type, then '0' and three '1's to the boundary.
    EXPECT_EQ(f.afterQuantType + 7 + 4, 168u);
    EXPECT_EQ(vol.back() & 0x0F, 0x07);
  }
}

TEST(BoxVol, MatricesGoOutInZigzagOrder) {
  std::uint8_t intra[64], inter[64];
  for (int i = 0; i < 64; ++i) {
    intra[i] = static_cast<std::uint8_t>(8 + i);        // raster order: row * 8 + column
    inter[i] = static_cast<std::uint8_t>(100 + i);
  }
  const BoxVolMatrices m{intra, inter};
  const auto vol = BuildBoxVolHeader(352, 240, kUsbBoxFrameRate, &m);
  // Two matrices of 64 bytes add 128 to the plain 21; their two load flags take the place of two
  // of the four stuffing bits.
  ASSERT_EQ(vol.size(), 149u);
  const LayerFields f = ReadLayer(vol);
  EXPECT_EQ(f.quantType, 1u);
  BitReader r{vol, f.afterQuantType};
  EXPECT_EQ(r.Get(1), 1u);  // load_intra_quant_mat
  const int zigzagStart[6] = {0, 1, 8, 16, 9, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.Get(8), 8u + zigzagStart[i]) << i;
  r.Get(57 * 8);
  EXPECT_EQ(r.Get(8), 8u + 63);
  EXPECT_EQ(r.Get(1), 1u);  // load_nonintra_quant_mat
  EXPECT_EQ(r.Get(8), 100u);
  EXPECT_EQ(r.Get(8), 101u);
  EXPECT_EQ(r.Get(8), 108u);
  r.Get(61 * 8 + 7);  // the other values and the seven flags
  EXPECT_EQ(r.Get(2), 0b01u);  // '0' and one '1' to the boundary
  EXPECT_EQ(r.pos, 149u * 8);
}

TEST(BoxVol, RefusesWhatTheFieldsCannotHold) {
  EXPECT_TRUE(BuildBoxVolHeader(0, 240, kUsbBoxFrameRate).empty());
  EXPECT_TRUE(BuildBoxVolHeader(352, 8192, kUsbBoxFrameRate).empty());
  // 8191 is the largest value 13 bits hold.
  EXPECT_FALSE(BuildBoxVolHeader(8191, 8191, kUsbBoxFrameRate).empty());
  EXPECT_TRUE(BuildBoxVolHeader(352, 240, 0.0).empty());
  EXPECT_TRUE(BuildBoxVolHeader(352, 240, 0.5).empty());       // period above 15 bits
  EXPECT_TRUE(BuildBoxVolHeader(352, 240, 60000.0).empty());   // period 0
  std::uint8_t flat[64], holed[64];
  for (int i = 0; i < 64; ++i) flat[i] = holed[i] = 16;
  // flat is valid, so this one zero must cause the refusal: in MPEG-4 a zero ends a matrix list
  // early.
  holed[63] = 0;
  const BoxVolMatrices bad{flat, holed};
  EXPECT_TRUE(BuildBoxVolHeader(352, 240, 25.0, &bad).empty());
}

}  // namespace
}  // namespace dvr
