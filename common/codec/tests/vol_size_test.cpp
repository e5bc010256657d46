#include "codec/vol_size.h"

#include <gtest/gtest.h>

#include "codec/bit_writer.h"
#include "codec/box_vol.h"
#include "codec/codec_kinds.h"

namespace dvr {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<VolSize> Read(const Bytes& b) { return ReadVolSize(b.data(), b.size()); }

TEST(VolSize, ReadsTheBoxLayerHeader) {
  std::uint8_t m[64];
  for (auto& v : m) v = 16;
  const BoxVolMatrices matrices{m, m};
  struct Case {
    int width, height;
    const BoxVolMatrices* matrices;
  } cases[] = {{352, 240, nullptr}, {704, 576, nullptr}, {720, 480, &matrices}, {8191, 8191, nullptr}, {2, 2, nullptr}};
  for (const auto& c : cases) {
    Bytes vol = BuildBoxVolHeader(c.width, c.height, kUsbBoxFrameRate, c.matrices);
    ASSERT_FALSE(vol.empty());
    // As a key frame carries it: the layer header, then the picture.
    Bytes frame = vol;
    for (std::uint8_t b : {0x00, 0x00, 0x01, 0xB6, 0x10, 0x20}) frame.push_back(b);
    const auto size = Read(frame);
    ASSERT_TRUE(size) << c.width;
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
    // Cut anywhere before the marker after the height (bit 88 of the layer,
    // byte 19 with the start codes): nothing.
    for (std::size_t n = 0; n < 19; ++n) EXPECT_FALSE(ReadVolSize(vol.data(), n)) << c.width << " cut at " << n;
  }
}

// A layer header with every optional part before the size: object layer
// identifier, extended pixel aspect, control parameters with the buffer
// model, a 16-bit time resolution and a fixed picture period, after a visual
// object sequence and user data.
Bytes FullLayer(int width, int height, std::uint32_t shape = 0, bool breakMarker = false) {
  BitWriter w;
  for (std::uint32_t code : {0x1B0u, 0x1B2u}) w.Put(code, 32), w.Put(0x5A, 8);
  w.Put(0x100, 32);
  w.Put(0x121, 32);     // layer 1
  w.Put(0, 1);
  w.Put(17, 8);
  w.Put(1, 1), w.Put(5, 4), w.Put(4, 3);
  w.Put(15, 4), w.Put(0xABCD, 16);
  w.Put(1, 1), w.Put(1, 2), w.Put(1, 1), w.Put(1, 1);
  for (int bits : {15, 15, 15}) w.Put(0x7FFF >> (15 - bits), bits), w.PutBit(1);
  w.Put(7, 3), w.Put(0x7FF, 11), w.PutBit(1), w.Put(0x1234, 15), w.PutBit(1);
  w.Put(shape, 2);
  if (shape == 3) w.Put(0, 4);
  w.PutBit(1);
  w.Put(60000, 16);
  w.PutBit(1);
  w.Put(1, 1), w.Put(1001, 16);  // fixed period in 16 bits for a resolution of 60000
  w.PutBit(breakMarker ? 0 : 1);
  w.Put(static_cast<std::uint32_t>(width), 13);
  w.PutBit(1);
  w.Put(static_cast<std::uint32_t>(height), 13);
  w.PutBit(1);
  w.Put(0, 12);
  w.StuffToByte();
  return w.Take();
}

TEST(VolSize, ReadsPastEveryOptionalPart) {
  const auto size = Read(FullLayer(640, 480));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 640);
  EXPECT_EQ(size->height, 480);
  const auto zero = Read(FullLayer(0, 0));  // declared as is: the caller refuses it
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->width, 0);
}

TEST(VolSize, NothingWithoutARectangularLayerBeforeThePicture) {
  EXPECT_FALSE(Read(FullLayer(640, 480, 1)));  // binary shape: no size
  EXPECT_FALSE(Read(FullLayer(640, 480, 3)));  // grayscale
  EXPECT_FALSE(Read(FullLayer(640, 480, 0, true)));
  Bytes late = {0x00, 0x00, 0x01, 0xB6, 0x44};
  const Bytes vol = BuildBoxVolHeader(352, 240, 25.0);
  late.insert(late.end(), vol.begin(), vol.end());
  EXPECT_FALSE(Read(late));
  EXPECT_FALSE(Read(Bytes{0x00, 0x00, 0x01}));
  EXPECT_FALSE(Read(Bytes{}));
  EXPECT_FALSE(ReadVolSize(nullptr, 10));
}

}  // namespace
}  // namespace dvr
