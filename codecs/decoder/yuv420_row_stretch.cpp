/*
 * Converts one 4:2:0 row to 32-bit pixels at another width, taking one source column for each
 * target pixel without blending. Plan works the columns out once, as blocks of 32 target pixels
 * with their offsets and byte masks. Row replays those blocks on a row of the planned width, and
 * writes nothing unless the last Plan succeeded.
 */
#include "codec/yuv420_row_stretch.h"

#include <algorithm>

#include "decoder/yuv420_avx512.h"
#include "decoder/yuv420_to_bgrx.h"

namespace dvr {
namespace {

// The lowest `n` bits of a 64-bit mask (all of them from 64 on).
std::uint64_t LowBits(int n) { return n >= 64 ? ~0ull : n <= 0 ? 0 : (1ull << n) - 1; }

}  // namespace

bool Yuv420RowStretch::Plan(int width, int targetWidth, int skip, int count) {
  width_ = width;
  targetWidth_ = targetWidth;
  skip_ = skip;
  count_ = count;
  blocks_.clear();
  if (width <= 0 || targetWidth <= 0 || skip < 0 || count <= 0 || !Yuv420PathRuns(Yuv420Path::kAvx512))
    return false;
  const int chromaWidth = (width + 1) / 2;
  for (int b = 0; b < count; b += 32) {
    Block k{};
    const int n = std::min(32, count - b);
    k.lumaFrom = Column(skip + b, width, targetWidth);
    k.chromaFrom = k.lumaFrom / 2;
    for (int i = 0; i < n; ++i) {
      const int column = Column(skip + b + i, width, targetWidth);
      // The offsets index a single 64-byte register, so a block that takes columns 100 to 164
      // would need offset 64 and the whole plan is refused.
      if (column - k.lumaFrom > 63) {
        blocks_.clear();
        return false;
      }
      k.luma[2 * i] = static_cast<std::uint8_t>(column - k.lumaFrom);
      // Halve the column first, then subtract: from column 101, chromaFrom is 50 and column 102
      // gets 51 - 50 = 1, while half the luma distance would give 0.
      k.chroma[2 * i] = static_cast<std::uint8_t>(column / 2 - k.chromaFrom);
    }
    k.lumaLoad = LowBits(width - k.lumaFrom);
    k.chromaLoad = LowBits(chromaWidth - k.chromaFrom);
    k.storeFirst = LowBits(4 * std::min(n, 16));
    // For a last block of 20 pixels the first mask covers 64 bytes and this one 16; up to 16
    // pixels it is zero.
    k.storeSecond = LowBits(4 * (n - 16));
    blocks_.push_back(k);
  }
  return true;
}

namespace {

// Reads only the bytes a block's masks allow, so the row's end is never
// passed.
DVR_AVX512 void StretchRowAvx512(const Yuv420RowStretch::Block* blocks, std::size_t count, const std::uint8_t* y,
                                 const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* out) {
  using namespace yuv420;
  const __m512i low = _mm512_load_si512(kAvx512.low), high = _mm512_load_si512(kAvx512.high);
  for (const Yuv420RowStretch::Block* k = blocks; k != blocks + count; ++k, out += 128) {
    const __m512i luma = _mm512_load_si512(k->luma), chroma = _mm512_load_si512(k->chroma);
    const __m512i y8 = _mm512_maskz_loadu_epi8(k->lumaLoad, y + k->lumaFrom);
    const __m512i u8 = _mm512_maskz_loadu_epi8(k->chromaLoad, u + k->chromaFrom);
    const __m512i v8 = _mm512_maskz_loadu_epi8(k->chromaLoad, v + k->chromaFrom);
    const Chroma32 c = ChromaTerms(_mm512_maskz_permutexvar_epi8(kEvenBytes, chroma, u8),
                                   _mm512_maskz_permutexvar_epi8(kEvenBytes, chroma, v8));
    const Pixels32 p = Pack32(ScaleLuma(_mm512_maskz_permutexvar_epi8(kEvenBytes, luma, y8)), c, low, high);
    // A full second half implies 32 pixels, so the first half is full too.
    if (k->storeSecond == ~0ull) {
      yuv420::Store32(p, out);
    } else {
      _mm512_mask_storeu_epi8(out, k->storeFirst, p.first);
      _mm512_mask_storeu_epi8(out + 64, k->storeSecond, p.second);
    }
  }
}

}  // namespace

void Yuv420RowStretch::Row(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                           std::uint32_t* to) const {
  if (blocks_.empty()) return;
  StretchRowAvx512(blocks_.data(), blocks_.size(), y, u, v, reinterpret_cast<std::uint8_t*>(to));
}

}  // namespace dvr
