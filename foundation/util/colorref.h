#pragma once
// Colours as the settings store them: COLORREF, 0x00BBGGRR.
#include <cstdint>

namespace dvr {

using COLORREF = uint32_t;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

constexpr COLORREF MakeColorref(uint8_t r, uint8_t g, uint8_t b) {
  return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16;
}
constexpr uint8_t GetRValue(COLORREF c) { return uint8_t(c); }
constexpr uint8_t GetGValue(COLORREF c) { return uint8_t(c >> 8); }
constexpr uint8_t GetBValue(COLORREF c) { return uint8_t(c >> 16); }

constexpr Rgb ColorrefToRgb(COLORREF c) { return {GetRValue(c), GetGValue(c), GetBValue(c)}; }
constexpr COLORREF RgbToColorref(Rgb c) { return MakeColorref(c.r, c.g, c.b); }
// Opaque 0xAARRGGBB, the order Qt and most image code use.
constexpr uint32_t ColorrefToArgb(COLORREF c) {
  return 0xFF000000u | uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

}  // namespace dvr
