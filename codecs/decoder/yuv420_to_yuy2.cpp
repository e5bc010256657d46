#include "decoder/yuv420_to_yuy2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dvr {
namespace {

// One picture row from its luma row and its chroma rows, from pixel `x` (even).
void Row(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* out, int x,
         int width) {
#if defined(__SSE2__)
  // 16 pixels a step: U and V interleaved, then luma with them.
  for (; x + 16 <= width; x += 16) {
    const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    const __m128i uu = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
    const __m128i vv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
    const __m128i uv = _mm_unpacklo_epi8(uu, vv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(yy, uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(yy, uv));
  }
#endif
  for (; x + 1 < width; x += 2) {
    std::uint8_t* o = out + 2 * x;
    o[0] = y[x];
    o[1] = u[x / 2];
    o[2] = y[x + 1];
    o[3] = v[x / 2];
  }
}

}  // namespace

void Yuv420ToYuy2(const Yuv420Source& src, int width, int height, std::uint8_t* out, std::ptrdiff_t outStride) {
  for (int row = 0; row < height; ++row) {
    const std::ptrdiff_t c = row / 2;
    Row(src.y + row * src.yStride, src.u + c * src.uStride, src.v + c * src.vStride, out + row * outStride, 0,
        width);
  }
}

}  // namespace dvr
