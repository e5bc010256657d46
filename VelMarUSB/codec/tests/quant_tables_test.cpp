// The chip's quantiser tables: reciprocal and multiplier entries, the DC
// entries with and without DC scalers, and the block's layout.
#include <gtest/gtest.h>

#include <vector>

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
