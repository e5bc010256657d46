/*
 * Converts limited-range 4:2:0 pictures to B, G, R, 255 bytes in fixed point. The picture is
 * walked two rows at a time, because two rows share one chroma row and its terms need computing
 * only once. Within a pair the widest permitted vector step goes first and narrower ones finish
 * the row. All steps use the same constants and rounding, so a pixel's value does not depend on
 * which step produced it. Unless the caller names a path, the widest one the processor supports is
 * used.
 */
#include "decoder/yuv420_to_bgrx.h"

#include <immintrin.h>

#include "codec/yuv420_pixels.h"
#include "decoder/yuv420_avx512.h"

namespace dvr {
namespace {

using yuv420::kUB;
using yuv420::kUG;
using yuv420::kVG;
using yuv420::kVR;
using yuv420::kY2;
using yuv420::kYBias;

inline std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Finishes the columns from `from` on that the vector steps left, or the whole row on the plain
// path. A null `o1` means there is no second row to write.
void RowPairPlain(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u, const std::uint8_t* v,
                  std::uint8_t* o0, std::uint8_t* o1, int from, int width) {
  for (int x = from; x < width; ++x) {
    Yuv420PixelToBgrx(y0[x], u[x / 2], v[x / 2], o0 + 4 * x);
    if (o1) Yuv420PixelToBgrx(y1[x], u[x / 2], v[x / 2], o1 + 4 * x);
  }
}

// 16 pixels of one row from their scaled luma and the pairs' chroma terms.
__attribute__((target("avx2"))) inline void Store16(__m256i yy, __m256i cb, __m256i cg, __m256i cr,
                                                    std::uint8_t* out) {
  const __m256i alpha = _mm256_set1_epi16(255);
  // Within each 128-bit lane: eight first bytes, eight second bytes -> pairs.
  const __m256i pairs = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,  //
                                         0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  // Blue can pass the 16-bit limit: Y 255 with U 255 gives 17837 + 16383 = 34220. The saturating
  // add holds it at 32767, which shifts down to 511 and packs to 255, just as the plain path
  // clamps 534; a wrapping add would turn it negative and pack to 0.
  const __m256i b = _mm256_srai_epi16(_mm256_adds_epi16(yy, cb), 6);
  const __m256i g = _mm256_srai_epi16(_mm256_subs_epi16(yy, cg), 6);
  const __m256i r = _mm256_srai_epi16(_mm256_adds_epi16(yy, cr), 6);
  const __m256i bg = _mm256_shuffle_epi8(_mm256_packus_epi16(b, g), pairs);
  const __m256i rx = _mm256_shuffle_epi8(_mm256_packus_epi16(r, alpha), pairs);
  const __m256i lo = _mm256_unpacklo_epi16(bg, rx);  // pixels 0-3 | 8-11
  const __m256i hi = _mm256_unpackhi_epi16(bg, rx);  // pixels 4-7 | 12-15
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

__attribute__((target("avx2"))) inline __m256i ScaledLuma(const std::uint8_t* y) {
  const __m256i y16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
  // The product reaches 255 x 149 = 37995, beyond a signed lane but within an unsigned one, so the
  // shift must be the logical one. Y 235 gives 35015, then 17507, then 16347 after the bias, which
  // is 255 once shifted by 6.
  return _mm256_sub_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(y16, _mm256_set1_epi16(kY2)), 1),
                          _mm256_set1_epi16(kYBias));
}

// Two rows over one chroma row (o1 null: the picture's odd last row alone),
// from pixel `x` (even) in steps of 16; returns where it stopped.
__attribute__((target("avx2"))) int RowPairAvx2(const std::uint8_t* y0, const std::uint8_t* y1,
                                                const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* o0,
                                                std::uint8_t* o1, int x, int width) {
  const __m256i c128 = _mm256_set1_epi16(128);
  const __m256i ub = _mm256_set1_epi16(kUB), ug = _mm256_set1_epi16(kUG);
  const __m256i vg = _mm256_set1_epi16(kVG), vr = _mm256_set1_epi16(kVR);
  // Stops before a step would pass the row's end; each step reads 16 luma bytes and 8 from each
  // chroma row.
  for (; x + 16 <= width; x += 16) {
    const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
    const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
    // Each chroma sample serves two neighbouring pixels.
    const __m256i u16 = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u8, u8)), c128);
    const __m256i v16 = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v8, v8)), c128);
    const __m256i cb = _mm256_mullo_epi16(u16, ub);
    const __m256i cg = _mm256_add_epi16(_mm256_mullo_epi16(u16, ug), _mm256_mullo_epi16(v16, vg));
    const __m256i cr = _mm256_mullo_epi16(v16, vr);
    Store16(ScaledLuma(y0 + x), cb, cg, cr, o0 + 4 * x);
    if (o1) Store16(ScaledLuma(y1 + x), cb, cg, cr, o1 + 4 * x);
  }
  return x;
}

DVR_AVX512 int RowPairAvx512(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
                             const std::uint8_t* v, std::uint8_t* o0, std::uint8_t* o1, int width) {
  using namespace yuv420;
  const __m512i low = _mm512_load_si512(kAvx512.low), high = _mm512_load_si512(kAvx512.high);
  const __m512i twice = _mm512_load_si512(kAvx512.twice);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    // The cast leaves the upper 48 bytes undefined, which does no harm because the indices in
    // `twice` stay within 0-15.
    const __m512i u8 = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2)));
    const __m512i v8 = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2)));
    const Chroma32 c = ChromaTerms(_mm512_maskz_permutexvar_epi8(kEvenBytes, twice, u8),
                                   _mm512_maskz_permutexvar_epi8(kEvenBytes, twice, v8));
    Store32(Pack32(ScaledLuma32(y0 + x), c, low, high), o0 + 4 * x);
    if (o1) Store32(Pack32(ScaledLuma32(y1 + x), c, low, high), o1 + 4 * x);
  }
  return x;
}

void RowPair(Yuv420Path path, const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* u,
             const std::uint8_t* v, std::uint8_t* o0, std::uint8_t* o1, int width) {
  // Each step starts where the one before stopped. With a width of 700, AVX-512 covers columns
  // 0-671, AVX2 672-687 and the plain loop 688-699. The vector steps stop on multiples of 32 or
  // 16, so the next one starts on an even column, at the beginning of a chroma pair.
  int x = 0;
  if (path == Yuv420Path::kAvx512) x = RowPairAvx512(y0, y1, u, v, o0, o1, width);
  if (path != Yuv420Path::kPlain) x = RowPairAvx2(y0, y1, u, v, o0, o1, x, width);
  RowPairPlain(y0, y1, u, v, o0, o1, x, width);
}

Yuv420Path WidestPath() {
  // The processor is asked once, on the first call; later calls reuse the answer.
  static const Yuv420Path path = Yuv420PathRuns(Yuv420Path::kAvx512) ? Yuv420Path::kAvx512
                                 : Yuv420PathRuns(Yuv420Path::kAvx2) ? Yuv420Path::kAvx2
                                                                     : Yuv420Path::kPlain;
  return path;
}

}  // namespace

void Yuv420PixelToBgrx(int y, int u, int v, std::uint8_t* out) {
  // The bias takes off the black level of 16 but leaves in half a step (32 of 64), so the shift by
  // 6 rounds to nearest. For Y 81, U 90, V 240, `yy` is 4874 and the sums are -28, 0 and 16298,
  // giving B 0, G 0, R 254.
  const int yy = static_cast<int>(static_cast<std::uint16_t>(y * kY2) >> 1) - kYBias;
  u -= 128;
  v -= 128;
  out[0] = Clamp((yy + kUB * u) >> 6);
  out[1] = Clamp((yy - kUG * u - kVG * v) >> 6);
  out[2] = Clamp((yy + kVR * v) >> 6);
  out[3] = 0xFF;
}

bool Yuv420PathRuns(Yuv420Path path) {
  switch (path) {
    case Yuv420Path::kPlain: return true;
    case Yuv420Path::kAvx2: return __builtin_cpu_supports("avx2");
    case Yuv420Path::kAvx512:
      // AVX2 is required as well, since RowPair runs the AVX2 step on what the AVX-512 step
      // leaves.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
  }
  return false;
}

bool Yuv420ToBgrxFast() { return WidestPath() != Yuv420Path::kPlain; }

void Yuv420ToBgrx(const Yuv420Source& src, int width, int height, std::uint8_t* out, std::ptrdiff_t outStride) {
  Yuv420ToBgrx(src, width, height, out, outStride, WidestPath());
}

// The path is not checked here, so the caller must pass one for which Yuv420PathRuns is true. A
// negative `outStride` writes the picture bottom-up, with `out` then pointing at the last row in
// memory.
void Yuv420ToBgrx(const Yuv420Source& src, int width, int height, std::uint8_t* out, std::ptrdiff_t outStride,
                  Yuv420Path path) {
  for (int row = 0; row < height; row += 2) {
    const std::uint8_t* y0 = src.y + row * src.yStride;
    const std::uint8_t* u = src.u + (row / 2) * src.uStride;
    const std::uint8_t* v = src.v + (row / 2) * src.vStride;
    std::uint8_t* o0 = out + row * outStride;
    const bool pair = row + 1 < height;
    // With an odd height the last row has no partner: `y1` repeats `y0` so that it stays a valid
    // pointer, and the null `o1` suppresses the second output.
    const std::uint8_t* y1 = pair ? y0 + src.yStride : y0;
    std::uint8_t* o1 = pair ? o0 + outStride : nullptr;
    RowPair(path, y0, y1, u, v, o0, o1, width);
  }
}

void Yuv420ViewToBgrx(const Yuv420View& picture, std::uint8_t* out, std::ptrdiff_t outStride) {
  Yuv420ToBgrx({picture.y, picture.u, picture.v, picture.yStride, picture.uStride, picture.vStride}, picture.width,
               picture.height, out, outStride);
}

}  // namespace dvr
