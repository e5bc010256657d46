#include "codec/dsp.h"

#include <cstring>

namespace dvr::usb {
namespace {

// AAN multipliers.
constexpr float kSqrt2 = 1.414213562f;          // 2 cos(pi/4)
constexpr float k2Cos2 = 1.847759065f;          // 2 cos(pi/8)
constexpr float k2CosMinusSin = 1.082392200f;   // 2 (cos(pi/8) - sin(pi/8))
constexpr float k2CosPlusSin = 2.613125930f;    // 2 (cos(pi/8) + sin(pi/8))

// One 1-D inverse transform along the rows index, eight columns at a time.
inline void Pass(const float* __restrict in, float* __restrict out) {
  for (int c = 0; c < 8; ++c) {
    const float s0 = in[c], s1 = in[8 + c], s2 = in[16 + c], s3 = in[24 + c];
    const float s4 = in[32 + c], s5 = in[40 + c], s6 = in[48 + c], s7 = in[56 + c];
    // Even part.
    const float t10 = s0 + s4, t11 = s0 - s4;
    const float t13 = s2 + s6;
    const float t12 = (s2 - s6) * kSqrt2 - t13;
    const float e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
    // Odd part.
    const float z13 = s5 + s3, z10 = s5 - s3, z11 = s1 + s7, z12 = s1 - s7;
    const float o7 = z11 + z13;
    const float t11o = (z11 - z13) * kSqrt2;
    const float z5 = (z10 + z12) * k2Cos2;
    const float t10o = z5 - z12 * k2CosMinusSin;
    const float t12o = z5 - z10 * k2CosPlusSin;
    const float o6 = t12o - o7;
    const float o5 = t11o - o6;
    const float o4 = t10o - o5;
    out[c] = e0 + o7;
    out[56 + c] = e0 - o7;
    out[8 + c] = e1 + o6;
    out[48 + c] = e1 - o6;
    out[16 + c] = e2 + o5;
    out[40 + c] = e2 - o5;
    out[24 + c] = e3 + o4;
    out[32 + c] = e3 - o4;
  }
}

// Saturates to a sample value in 16-bit lanes (residuals stay within
// +-4096, so d + r cannot overflow them).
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
  alignas(32) float a[64], b[64];
  for (int i = 0; i < 64; ++i) a[i] = coefficients[i];
  Pass(a, b);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) a[c * 8 + r] = b[r * 8 + c];
  Pass(a, b);
  // (x + 32) >> 6, as floor on the offset value (kept positive for the
  // conversion, which truncates).
  for (int i = 0; i < 64; ++i) {
    float v = b[i] * (1.0f / 64) + (0.5f + 4096.0f);
    v = v < 0 ? 0 : v > 8191 ? 8191 : v;
    samples[i] = static_cast<std::int16_t>(static_cast<int>(v) - 4096);
  }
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
