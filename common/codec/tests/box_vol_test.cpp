#include <gtest/gtest.h>

#include "codec/bit_writer.h"
#include "codec/box_vol.h"

namespace dvr {
namespace {

// Reads bits back MSB first.
struct BitReader {
  const std::vector<std::uint8_t>& b;
  std::size_t pos = 0;
  std::uint32_t Get(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos) v = (v << 1) | ((b[pos / 8] >> (7 - pos % 8)) & 1u);
    return v;
  }
};

TEST(BitWriter, PacksHighBitFirstAndStuffs) {
  BitWriter w;
  w.Put(0b101, 3);
  w.Put(0xABCD, 16);
  w.StuffToByte();
  EXPECT_TRUE(w.Aligned());
  EXPECT_EQ(w.Bytes(), (std::vector<std::uint8_t>{0xB5, 0x79, 0xAF}));
  w.StuffToByte();  // aligned: a whole stuffing byte
  EXPECT_EQ(w.Bytes().back(), 0x7F);
}

TEST(BoxVol, FieldsCarrySizeAndTimeResolution) {
  const auto vol = BuildBoxVolHeader(704, 480);
  ASSERT_EQ(vol.size(), 19u);
  BitReader r{vol};
  EXPECT_EQ(r.Get(32), 0x100u);
  EXPECT_EQ(r.Get(32), 0x120u);
  r.Get(1);
  EXPECT_EQ(r.Get(8), 1u);  // Simple Object
  r.Get(1 + 4 + 3 + 4 + 1 + 2);
  EXPECT_EQ(r.Get(1), 1u);
  EXPECT_EQ(r.Get(16), 30000u);
  r.Get(3);
  EXPECT_EQ(r.Get(13), 704u);
  r.Get(1);
  EXPECT_EQ(r.Get(13), 480u);
}

TEST(BoxVol, RefusesSizesOutsideTheFields) {
  EXPECT_TRUE(BuildBoxVolHeader(0, 240).empty());
  EXPECT_TRUE(BuildBoxVolHeader(352, 8192).empty());
  EXPECT_FALSE(BuildBoxVolHeader(8191, 8191).empty());
}

}  // namespace
}  // namespace dvr
