#pragma once
// The encoder chip's quantiser tables: reciprocal tables (scale factors of
// its fast 8 x 8 DCT folded in) for quantising, and scaled multiplier tables
// for its own reconstruction, for every quantiser scale 1-31.
#include <cstdint>

namespace dvr::usb {

inline constexpr int kQuantTableWords = 12288;

// 64 reciprocal values of matrix `m` (raster order) at scale q.
void ReciprocalTable(const std::uint8_t m[64], int q, bool intra, bool dcScaler, bool luminance,
                     std::uint16_t out[64]);
// 64 multiplier values.
void MultiplierTable(const std::uint8_t m[64], int q, bool intra, bool dcScaler, bool luminance,
                     std::uint32_t out[64]);
// The whole block (12288 words, zeroed by the caller): inter and intra
// reciprocal tables, then inter and intra multiplier tables. Returns 12288.
int BuildQuantTableBlock(std::uint16_t* out, const std::uint8_t intra[64], const std::uint8_t inter[64],
                         bool dcScaler);

}  // namespace dvr::usb
