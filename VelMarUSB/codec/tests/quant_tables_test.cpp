// The chip's quantiser tables: reciprocal and multiplier entries, the DC
// entries with and without DC scalers, and the block's layout.
#include <gtest/gtest.h>

#include <vector>

#include "codec/quant_scales.h"
#include "codec/quant_tables.h"

namespace dvr::usb {
namespace {

TEST(QuantTablesTest, EntriesAndDcReplacements) {
  std::uint8_t flat[64];
  std::fill(flat, flat + 64, 16);
  std::uint16_t r[64];
  ReciprocalTable(flat, 1, false, false, true, r);
  EXPECT_EQ(r[0], 32768);
  ReciprocalTable(flat, 4, true, true, true, r);
  EXPECT_EQ(r[0], 8192);
  ReciprocalTable(flat, 5, true, true, true, r);
  EXPECT_EQ(r[0], 6553);
  ReciprocalTable(flat, 5, true, false, true, r);
  EXPECT_EQ(r[0], 8192);
  std::uint32_t m[64];
  for (int q = 1; q <= 31; ++q) {
    MultiplierTable(flat, q, true, false, true, m);
    EXPECT_EQ(m[0], 131072u) << q;
  }
  MultiplierTable(flat, 5, true, true, true, m);
  EXPECT_EQ(m[0], 10u * 16384);
  MultiplierTable(flat, 1, false, false, true, m);
  EXPECT_EQ(m[0], static_cast<std::uint32_t>(16 * 0.5 * 4096 + 0.5));
}

// A matrix that differs from its transpose: entry (row i, column j) of the
// tables takes the matrix's entry in row i, column j (raster order) with the
// scale factors of row i and column j.
TEST(QuantTablesTest, EntriesTakeTheMatrixInRasterOrder) {
  const std::uint8_t* m = kMpeg12DefaultIntraMatrix;
  ASSERT_EQ(m[0 * 8 + 4], 26);
  ASSERT_EQ(m[4 * 8 + 0], 22);
  const double s0 = 0.70710679065997, s4 = 0.70710679065997, s1 = 0.98078528105666, s6 = 0.38268345093153;
  std::uint16_t r[64];
  ReciprocalTable(m, 3, false, false, true, r);
  EXPECT_EQ(r[0 * 8 + 4], static_cast<std::uint16_t>(s0 * s4 / 3 / 26 * 1048576 + 0.5));
  EXPECT_EQ(r[4 * 8 + 0], static_cast<std::uint16_t>(s4 * s0 / 3 / 22 * 1048576 + 0.5));
  EXPECT_EQ(r[1 * 8 + 6], static_cast<std::uint16_t>(s1 * s6 / 3 / m[1 * 8 + 6] * 1048576 + 0.5));
  std::uint32_t x[64];
  MultiplierTable(m, 3, false, false, true, x);
  EXPECT_EQ(x[0 * 8 + 4], static_cast<std::uint32_t>(26 * s0 * 3 * s4 * 4096 + 0.5));
  EXPECT_EQ(x[4 * 8 + 0], static_cast<std::uint32_t>(22 * s4 * 3 * s0 * 4096 + 0.5));
  EXPECT_EQ(x[6 * 8 + 1], static_cast<std::uint32_t>(m[6 * 8 + 1] * s6 * 3 * s1 * 4096 + 0.5));
  ASSERT_NE(m[1 * 8 + 6], m[6 * 8 + 1]);
}

TEST(QuantTablesTest, BlockLayoutSwapsPairsAndLeavesTheGaps) {
  std::uint8_t flat[64];
  std::fill(flat, flat + 64, 16);
  std::vector<std::uint16_t> block(kQuantTableWords, 0);
  EXPECT_EQ(BuildQuantTableBlock(block.data(), flat, flat, false), kQuantTableWords);
  std::uint16_t inter[64], intra[64];
  ReciprocalTable(flat, 1, false, false, true, inter);
  ReciprocalTable(flat, 1, true, false, true, intra);
  EXPECT_EQ(block[64], inter[1]);
  EXPECT_EQ(block[65], inter[0]);
  EXPECT_EQ(block[2112], intra[1]);
  EXPECT_EQ(block[2113], intra[0]);
  for (int w : {0, 63, 2048, 2111, 4096, 4223, 8192, 8319}) EXPECT_EQ(block[w], 0) << w;
  EXPECT_EQ(block[8320], 0);       // intra multiplier 0 of q 1 (131072): low half
  EXPECT_EQ(block[8321], 2);       // high half
}

}  // namespace
}  // namespace dvr::usb
