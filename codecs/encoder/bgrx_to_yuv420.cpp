#include "encoder/bgrx_to_yuv420.h"

namespace dvr {
namespace {

// Fixed-point BT.601 weights (x 256), full-range RGB to video-range YUV.
constexpr int kYr = 66, kYg = 129, kYb = 25;
constexpr int kUr = -38, kUg = -74, kUb = 112;
constexpr int kVr = 112, kVg = -94, kVb = -18;

// Plain loops over restrict pointers so the compiler vectorises them.
void LumaRow(const std::uint8_t* __restrict p, std::uint8_t* __restrict y, int width) {
  for (int x = 0; x < width; ++x) {
    const std::uint8_t* q = p + 4 * x;
    y[x] = static_cast<std::uint8_t>((kYr * q[2] + kYg * q[1] + kYb * q[0] + 128 + (16 << 8)) >> 8);
  }
}

// Sums of four pixels carry two more bits, hence the shift by 10.
void ChromaRow(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
               std::uint8_t* __restrict u, std::uint8_t* __restrict v, int chromaWidth) {
  for (int x = 0; x < chromaWidth; ++x) {
    const std::uint8_t* p = a + 8 * x;
    const std::uint8_t* q = b + 8 * x;
    const int bs = p[0] + p[4] + q[0] + q[4];
    const int gs = p[1] + p[5] + q[1] + q[5];
    const int rs = p[2] + p[6] + q[2] + q[6];
    u[x] = static_cast<std::uint8_t>((kUr * rs + kUg * gs + kUb * bs + 512 + (128 << 10)) >> 10);
    v[x] = static_cast<std::uint8_t>((kVr * rs + kVg * gs + kVb * bs + 512 + (128 << 10)) >> 10);
  }
}

}  // namespace

void BgrxToYuv420(const std::uint8_t* src, std::ptrdiff_t srcStride, int width, int height,
                  const Yuv420Planes& dst) {
  for (int row = 0; row + 1 < height; row += 2) {
    const std::uint8_t* r0 = src + row * srcStride;
    const std::uint8_t* r1 = r0 + srcStride;
    LumaRow(r0, dst.y + row * dst.yStride, width);
    LumaRow(r1, dst.y + (row + 1) * dst.yStride, width);
    ChromaRow(r0, r1, dst.u + (row / 2) * dst.uStride, dst.v + (row / 2) * dst.vStride, width / 2);
  }
}

}  // namespace dvr
