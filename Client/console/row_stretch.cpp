/*
 * Stretches picture rows to a pane's width by looking up a source column for each target pixel.
 * Plan must run first: it works out the columns and chooses the fastest way that suits them and
 * the processor. Row then repeats that choice for each picture row without further checks, so its
 * source must hold the planned width and its target the planned count of pixels.
 */
#include "console/row_stretch.h"

#include "codec/yuv420_row_stretch.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dvr::client {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

void PlainRow(uint32_t* to, const uint32_t* from, const int* columns, int n) {
  for (int x = 0; x < n; ++x) to[x] = from[columns[x]] | kOpaque;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void GatherRow(uint32_t* to, const uint32_t* from, const int* columns, int n) {
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(kOpaque));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + x));
    // The indexes count pixels, hence the scale of 4 bytes. Only the eight named pixels are read,
    // so this needs no care at the row's end.
    const __m256i pixels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(from), at, 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), _mm256_or_si256(pixels, opaque));
  }
  PlainRow(to + x, from, columns + x, n - x);
}

// Each block: the sixteen picture pixels from its start in two registers,
// the eight wanted picked from each by their columns' low three bits, and
// from the second where the column is 8 or more. Near the row's end only the
// row's own pixels are read.
__attribute__((target("avx2"))) void PickRow(uint32_t* to, const uint32_t* from, const int* start,
                                             const int32_t* columns, int blocks, int width) {
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(kOpaque));
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (int b = 0; b < blocks; ++b) {
    const int first = start[b];
    const uint32_t* at = from + first;
    __m256i low, high;
    if (first + 16 <= width) {
      low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 8));
    } else {
      // Masked lanes are not read from memory. With width 20 and first 8, left is 12: all eight
      // lanes of low are loaded, and four of high, columns 16 to 19.
      const __m256i left = _mm256_set1_epi32(width - first);
      low = _mm256_maskload_epi32(reinterpret_cast<const int*>(at), _mm256_cmpgt_epi32(left, lane));
      high = _mm256_maskload_epi32(reinterpret_cast<const int*>(at + 8),
                                   _mm256_cmpgt_epi32(_mm256_sub_epi32(left, _mm256_set1_epi32(8)), lane));
    }
    const __m256i pick = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + 8 * b));
    // The permutation looks at the low three bits only: offset 11 takes lane 3 of both registers,
    // and the comparison with 7 then keeps the one from high.
    const __m256i pixels = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, pick),
                                              _mm256_permutevar8x32_epi32(high, pick), _mm256_cmpgt_epi32(pick, seven));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 8 * b), _mm256_or_si256(pixels, opaque));
  }
}
#endif

bool HasAvx2() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace

void CRowStretch::Plan(int width, int targetWidth, int skip, int count) {
  width_ = width;
  targetWidth_ = targetWidth;
  skip_ = skip;
  count_ = count;
  // A negative count plans no columns, and Row then writes nothing.
  const auto n = static_cast<size_t>(count > 0 ? count : 0);
  columns_.resize(n);
  for (size_t x = 0; x < n; ++x)
    columns_[x] = Yuv420RowStretch::Column(static_cast<int>(x) + skip, width, targetWidth);
  blockStart_.clear();
  blockColumns_.clear();
  path_ = HasAvx2() ? Path::kPick : Path::kPlain;
  for (size_t b = 0; path_ == Path::kPick && b + 8 <= n; b += 8) {
    // Columns rise from left to right, so the last minus the first is the block's span. Halving a
    // width spans about 14 and fits; shrinking 1000 to 400 spans about 17, and one such block
    // moves the whole row to the gather path. Blocks already stored are then left unused.
    if (columns_[b + 7] - columns_[b] > 15) {
      path_ = Path::kGather;
      break;
    }
    blockStart_.push_back(columns_[b]);
    for (size_t k = 0; k < 8; ++k) blockColumns_.push_back(columns_[b + k] - columns_[b]);
  }
}

void CRowStretch::Row(uint32_t* to, const uint32_t* from) const {
  const int* columns = columns_.data();
  switch (path_) {
#if defined(__x86_64__)
    case Path::kPick: {
      const auto blocks = static_cast<int>(blockStart_.size());
      PickRow(to, from, blockStart_.data(), blockColumns_.data(), blocks, width_);
      // The last count % 8 pixels have no block. A count below eight is drawn entirely here.
      PlainRow(to + 8 * blocks, from, columns + 8 * blocks, count_ - 8 * blocks);
      return;
    }
    case Path::kGather: GatherRow(to, from, columns, count_); return;
#else
    // Plan never chooses these two without AVX2; the labels fall through to the plain path.
    case Path::kPick:
    case Path::kGather:
#endif
    case Path::kPlain: PlainRow(to, from, columns, count_); return;
  }
}

}  // namespace dvr::client
