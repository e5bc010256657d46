/*
 * Runs Mpeg4PictureIsIntra over small hand-made frames, one for each value of the two type bits,
 * then over frames where the picture header is preceded, repeated, cut short or absent.
 */
#include "codec/picture_type.h"

#include <gtest/gtest.h>

#include <vector>

namespace dvr {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PictureType, TheTwoBitsAfterTheFirstPictureStartCode) {
  const Bytes vol = {0x00, 0x00, 0x01, 0x20, 0x08, 0xC8, 0x0D};  // a layer header before the picture
  struct Case {
    const char* what;
    Bytes frame;
    std::optional<bool> intra;
  } cases[] = {
      {"intra", {0x00, 0x00, 0x01, 0xB6, 0x10, 0x55}, true},
      {"predicted", {0x00, 0x00, 0x01, 0xB6, 0x50, 0x55}, false},
      {"bidirectional", {0x00, 0x00, 0x01, 0xB6, 0x90}, false},
      {"sprite", {0x00, 0x00, 0x01, 0xB6, 0xD0}, false},
      {"after a layer header", {}, true},
      {"the second picture does not count", {0x00, 0x00, 0x01, 0xB6, 0x40, 0x00, 0x00, 0x01, 0xB6, 0x00}, false},
      {"no picture", {0x00, 0x00, 0x01, 0xB3, 0x00, 0x00}, std::nullopt},
      {"cut after the start code", {0x00, 0x00, 0x01, 0xB6}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  // Index 4 is the "after a layer header" row, left empty in the table because its bytes are
  // joined here; a row inserted above it would shift the index.
  cases[4].frame = vol;
  for (std::uint8_t b : {0x00, 0x00, 0x01, 0xB6, 0x00}) cases[4].frame.push_back(b);
  for (const Case& c : cases) EXPECT_EQ(Mpeg4PictureIsIntra(c.frame.data(), c.frame.size()), c.intra) << c.what;
  // The null pointer must be noticed before the claimed 10 bytes are read.
  EXPECT_EQ(Mpeg4PictureIsIntra(nullptr, 10), std::nullopt);
}

}  // namespace
}  // namespace dvr
