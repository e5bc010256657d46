// The arithmetic every 4:2:0 to 32-bit path shares, and the AVX-512 step of
// 32 pixels that the whole-picture converter and the stretching converter
// both take. Internal to the Decoder library.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace dvr::yuv420 {

// Fixed point with 6 fractional bits: 1.164 (Y - 16) + 1.596 V', and so on.
// Luma is scaled by 149 / 2 (74.5 = 1.164 x 64) in unsigned 16-bit lanes.
constexpr int kY2 = 149;
constexpr int kYBias = 16 * 149 / 2 - 32;  // the offset of 16, less half a step for rounding
constexpr int kUB = 129, kUG = 25, kVG = 52, kVR = 102;

// The byte permutes put each pixel's B G R X together straight from the
// packed rows.
#define DVR_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

struct Avx512Tables {
  // Output bytes of pixels 0-15 and 16-31 from packus(B, G) (0-63) and
  // packus(R, 255) (64-127); each 128-bit lane of those holds 8 pixels' first
  // operand, then their second.
  alignas(64) std::uint8_t low[64], high[64];
  // Each of 16 chroma bytes into two 16-bit lanes (odd bytes zeroed by the mask).
  alignas(64) std::uint8_t twice[64];
};

constexpr Avx512Tables MakeAvx512Tables() {
  Avx512Tables t{};
  for (int i = 0; i < 64; ++i) {
    for (int half = 0; half < 2; ++half) {
      const int pixel = half * 16 + i / 4, channel = i % 4;
      const int at = 16 * (pixel / 8) + pixel % 8 + (channel % 2) * 8 + (channel / 2) * 64;
      (half ? t.high : t.low)[i] = static_cast<std::uint8_t>(at);
    }
    t.twice[i] = static_cast<std::uint8_t>(i / 4);
  }
  return t;
}
inline constexpr Avx512Tables kAvx512 = MakeAvx512Tables();

// Picks bytes into the even bytes of 16-bit lanes, the odd ones zeroed.
inline constexpr __mmask64 kEvenBytes = 0x5555555555555555ull;

// The three chroma terms of 32 pixels from their U and V (16-bit lanes, 0-255).
struct Chroma32 {
  __m512i cb, cg, cr;
};

DVR_AVX512 inline Chroma32 ChromaTerms(__m512i u16, __m512i v16) {
  const __m512i c128 = _mm512_set1_epi16(128);
  u16 = _mm512_sub_epi16(u16, c128);
  v16 = _mm512_sub_epi16(v16, c128);
  return {_mm512_mullo_epi16(u16, _mm512_set1_epi16(kUB)),
          _mm512_add_epi16(_mm512_mullo_epi16(u16, _mm512_set1_epi16(kUG)),
                           _mm512_mullo_epi16(v16, _mm512_set1_epi16(kVG))),
          _mm512_mullo_epi16(v16, _mm512_set1_epi16(kVR))};
}

// Luma of 32 pixels (16-bit lanes, 0-255) scaled for the sums.
DVR_AVX512 inline __m512i ScaleLuma(__m512i y16) {
  return _mm512_sub_epi16(_mm512_srli_epi16(_mm512_mullo_epi16(y16, _mm512_set1_epi16(kY2)), 1),
                          _mm512_set1_epi16(kYBias));
}

DVR_AVX512 inline __m512i ScaledLuma32(const std::uint8_t* y) {
  return ScaleLuma(_mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y))));
}

// The 32 pixels' B G R X: pixels 0-15 in `first`, 16-31 in `second`.
struct Pixels32 {
  __m512i first, second;
};

DVR_AVX512 inline Pixels32 Pack32(__m512i yy, const Chroma32& c, __m512i low, __m512i high) {
  const __m512i b = _mm512_srai_epi16(_mm512_adds_epi16(yy, c.cb), 6);
  const __m512i g = _mm512_srai_epi16(_mm512_subs_epi16(yy, c.cg), 6);
  const __m512i r = _mm512_srai_epi16(_mm512_adds_epi16(yy, c.cr), 6);
  const __m512i bg = _mm512_packus_epi16(b, g);
  const __m512i rx = _mm512_packus_epi16(r, _mm512_set1_epi16(255));
  return {_mm512_permutex2var_epi8(bg, low, rx), _mm512_permutex2var_epi8(bg, high, rx)};
}

DVR_AVX512 inline void Store32(const Pixels32& p, std::uint8_t* out) {
  _mm512_storeu_si512(out, p.first);
  _mm512_storeu_si512(out + 64, p.second);
}

}  // namespace dvr::yuv420
