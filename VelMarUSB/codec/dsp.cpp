#include "codec/dsp.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dvr::usb {
namespace {

// The transform works in 16 bits with saturating sums. The coefficients
// come with 6 fractional bits of the result and up to 15 bits in all: they
// are rounded to 4 fractional bits first, which leaves the sums of the two
// passes room up to eight times the largest sample.
constexpr int kInputShift = 2;
constexpr int kFractionBits = 6 - kInputShift;

// Eight 16-bit lanes with saturating sums and a rounded high-half product:
// SSE2 registers where there are any, plain arrays (the same arithmetic)
// elsewhere.
#if defined(__SSE2__)
struct Lanes {
  __m128i v;
};
inline Lanes Load(const std::int16_t* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
inline void Store(std::int16_t* p, Lanes a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v); }
inline Lanes operator+(Lanes a, Lanes b) { return {_mm_adds_epi16(a.v, b.v)}; }
inline Lanes operator-(Lanes a, Lanes b) { return {_mm_subs_epi16(a.v, b.v)}; }
// (a * c + 2^15) >> 16 in each lane.
inline Lanes MulHigh(Lanes a, std::int16_t c) {
  const __m128i k = _mm_set1_epi16(c);
  return {_mm_add_epi16(_mm_mulhi_epi16(a.v, k), _mm_srli_epi16(_mm_mullo_epi16(a.v, k), 15))};
}
// (a + 2^(n-1)) >> n in each lane.
template <int n>
inline Lanes RoundShift(Lanes a) {
  return {_mm_srai_epi16(_mm_adds_epi16(a.v, _mm_set1_epi16(1 << (n - 1))), n)};
}
inline void Transpose(Lanes r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0].v, r[1].v), a1 = _mm_unpackhi_epi16(r[0].v, r[1].v);
  const __m128i a2 = _mm_unpacklo_epi16(r[2].v, r[3].v), a3 = _mm_unpackhi_epi16(r[2].v, r[3].v);
  const __m128i a4 = _mm_unpacklo_epi16(r[4].v, r[5].v), a5 = _mm_unpackhi_epi16(r[4].v, r[5].v);
  const __m128i a6 = _mm_unpacklo_epi16(r[6].v, r[7].v), a7 = _mm_unpackhi_epi16(r[6].v, r[7].v);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0].v = _mm_unpacklo_epi64(b0, b4);
  r[1].v = _mm_unpackhi_epi64(b0, b4);
  r[2].v = _mm_unpacklo_epi64(b1, b5);
  r[3].v = _mm_unpackhi_epi64(b1, b5);
  r[4].v = _mm_unpacklo_epi64(b2, b6);
  r[5].v = _mm_unpackhi_epi64(b2, b6);
  r[6].v = _mm_unpacklo_epi64(b3, b7);
  r[7].v = _mm_unpackhi_epi64(b3, b7);
}
#else
struct Lanes {
  std::int16_t v[8];
};
inline std::int16_t Saturate(int x) { return static_cast<std::int16_t>(std::clamp(x, -32768, 32767)); }
template <typename F>
inline Lanes Each(F f) {
  Lanes r;
  for (int i = 0; i < 8; ++i) r.v[i] = static_cast<std::int16_t>(f(i));
  return r;
}
inline Lanes Load(const std::int16_t* p) { return Each([&](int i) { return p[i]; }); }
inline void Store(std::int16_t* p, Lanes a) { std::memcpy(p, a.v, sizeof a.v); }
inline Lanes operator+(Lanes a, Lanes b) { return Each([&](int i) { return Saturate(a.v[i] + b.v[i]); }); }
inline Lanes operator-(Lanes a, Lanes b) { return Each([&](int i) { return Saturate(a.v[i] - b.v[i]); }); }
inline Lanes MulHigh(Lanes a, std::int16_t c) { return Each([&](int i) { return (a.v[i] * c + 32768) >> 16; }); }
template <int n>
inline Lanes RoundShift(Lanes a) {
  return Each([&](int i) { return Saturate(a.v[i] + (1 << (n - 1))) >> n; });
}
inline void Transpose(Lanes r[8]) {
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j) std::swap(r[i].v[j], r[j].v[i]);
}
#endif

// The AAN multipliers as sums with high-half products (constants in units
// of 2^-16 of the part below one): 2 cos(pi/4) = 1 + 0.41421,
// 2 cos(pi/8) = 2 - 0.15224, 2 (cos(pi/8) - sin(pi/8)) = 1 + 0.08239,
// 2 (cos(pi/8) + sin(pi/8)) = 3 - 0.38687.
inline Lanes TimesSqrt2(Lanes a) { return a + MulHigh(a, 27146); }
inline Lanes Times2Cos(Lanes a) { return a + a - MulHigh(a, 9977); }
inline Lanes Times2CosMinusSin(Lanes a) { return a + MulHigh(a, 5400); }
inline Lanes Times2CosPlusSin(Lanes a) { return a + a + a - MulHigh(a, 25354); }

// One 1-D inverse transform across the eight rows, eight lanes at a time.
inline void Pass(Lanes s[8]) {
  // Even part.
  const Lanes t10 = s[0] + s[4], t11 = s[0] - s[4];
  const Lanes t13 = s[2] + s[6];
  const Lanes t12 = TimesSqrt2(s[2] - s[6]) - t13;
  const Lanes e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
  // Odd part.
  const Lanes z13 = s[5] + s[3], z10 = s[5] - s[3], z11 = s[1] + s[7], z12 = s[1] - s[7];
  const Lanes o7 = z11 + z13;
  const Lanes t11o = TimesSqrt2(z11 - z13);
  const Lanes z5 = Times2Cos(z10 + z12);
  const Lanes t10o = z5 - Times2CosMinusSin(z12);
  const Lanes t12o = z5 - Times2CosPlusSin(z10);
  const Lanes o6 = t12o - o7;
  const Lanes o5 = t11o - o6;
  const Lanes o4 = t10o - o5;
  s[0] = e0 + o7;
  s[7] = e0 - o7;
  s[1] = e1 + o6;
  s[6] = e1 - o6;
  s[2] = e2 + o5;
  s[5] = e2 - o5;
  s[3] = e3 + o4;
  s[4] = e3 - o4;
}

// Saturates to a sample value in 16-bit lanes (residuals stay within
// +-2048, so d + r cannot overflow them).
inline std::uint8_t Clip(std::int16_t v) {
  v = v < 0 ? 0 : v;
  v = v > 255 ? 255 : v;
  return static_cast<std::uint8_t>(v);
}

// The reference and the destination never overlap (different pictures).
template <int N>
void Predict(const std::uint8_t* __restrict ref, int rs, bool hx, bool hy, std::uint8_t* __restrict dst, int ds) {
  if (!hx && !hy) {
    for (int y = 0; y < N; ++y) std::memcpy(dst + y * ds, ref + y * rs, N);
  } else if (hx && !hy) {
    for (int y = 0; y < N; ++y) {
      const std::uint8_t* __restrict a = ref + y * rs;
      std::uint8_t* __restrict d = dst + y * ds;
      for (int x = 0; x < N; ++x) d[x] = static_cast<std::uint8_t>((a[x] + a[x + 1] + 1u) >> 1);
    }
  } else if (!hx && hy) {
    for (int y = 0; y < N; ++y) {
      const std::uint8_t* __restrict a = ref + y * rs;
      const std::uint8_t* __restrict b = a + rs;
      std::uint8_t* __restrict d = dst + y * ds;
      for (int x = 0; x < N; ++x) d[x] = static_cast<std::uint8_t>((a[x] + b[x] + 1u) >> 1);
    }
  } else {
    for (int y = 0; y < N; ++y) {
      const std::uint8_t* __restrict a = ref + y * rs;
      const std::uint8_t* __restrict b = a + rs;
      std::uint8_t* __restrict d = dst + y * ds;
      for (int x = 0; x < N; ++x) d[x] = static_cast<std::uint8_t>((a[x] + a[x + 1] + b[x] + b[x + 1] + 2u) >> 2);
    }
  }
}

}  // namespace

void InverseDct(const std::int16_t coefficients[64], std::int16_t samples[64]) {
  // Row k holds horizontal frequency k: the first pass transforms across
  // them, one lane per vertical frequency; after the transpose the second
  // pass transforms across the vertical frequencies, one lane per column.
  Lanes r[8];
  for (int k = 0; k < 8; ++k) r[k] = RoundShift<kInputShift>(Load(coefficients + 8 * k));
  Pass(r);
  Transpose(r);
  Pass(r);
  for (int y = 0; y < 8; ++y) Store(samples + 8 * y, RoundShift<kFractionBits>(r[y]));
}

void PredictBlock(const std::uint8_t* ref, int refStride, bool halfX, bool halfY, int size, std::uint8_t* dst,
                  int dstStride) {
  if (size == 16) Predict<16>(ref, refStride, halfX, halfY, dst, dstStride);
  else Predict<8>(ref, refStride, halfX, halfY, dst, dstStride);
}

void AddResidual(const std::int16_t* __restrict residual, std::uint8_t* __restrict dst, int dstStride) {
  for (int y = 0; y < 8; ++y) {
    std::uint8_t* __restrict d = dst + y * dstStride;
    const std::int16_t* __restrict r = residual + y * 8;
    for (int x = 0; x < 8; ++x) d[x] = Clip(static_cast<std::int16_t>(d[x] + r[x]));
  }
}

void StoreSamples(const std::int16_t* __restrict samples, std::uint8_t* __restrict dst, int dstStride) {
  for (int y = 0; y < 8; ++y) {
    std::uint8_t* __restrict d = dst + y * dstStride;
    const std::int16_t* __restrict v = samples + y * 8;
    for (int x = 0; x < 8; ++x) d[x] = Clip(v[x]);
  }
}

void FillBlock(std::uint8_t value, std::uint8_t* dst, int dstStride) {
  for (int y = 0; y < 8; ++y) std::memset(dst + y * dstStride, value, 8);
}

}  // namespace dvr::usb
