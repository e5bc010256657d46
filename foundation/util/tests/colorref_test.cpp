#include <gtest/gtest.h>

#include "util/colorref.h"

namespace dvr {
namespace {

TEST(Colorref, ByteOrderIsBlueGreenRed) {
  constexpr COLORREF magenta = 0x00FF00FF;
  static_assert(ColorrefToRgb(0x00123456) == Rgb{0x56, 0x34, 0x12});
  EXPECT_EQ(MakeColorref(0x56, 0x34, 0x12), 0x00123456u);
  EXPECT_EQ(ColorrefToArgb(0x00123456), 0xFF563412u);
  EXPECT_EQ(ColorrefToArgb(magenta), 0xFFFF00FFu);
  // The unused high byte never leaks into a colour.
  EXPECT_EQ(ColorrefToRgb(0xAA0000FF), (Rgb{0xFF, 0, 0}));
  EXPECT_EQ(RgbToColorref(ColorrefToRgb(0x00A1B2C3)), 0x00A1B2C3u);
}

}  // namespace
}  // namespace dvr
