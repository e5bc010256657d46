/*
 * Smooths block edges and ringing in place on decoded planes. DeblockEdge judges four segments
 * across an edge together, then filters each with DcOffsetMode where the samples are flat or
 * DefaultMode where they have detail. For ringing, MeasureBlock finds the levels of a block, from
 * which BlockLevels derives a threshold, and DeringBlock smooths the samples that lie clear of it.
 * Deblocking reads five samples on both sides of the edge, so these must exist in the plane.
 */
#include "codec/post_filter.h"

#include <algorithm>
#include <cstdlib>

namespace dvr::usb {
namespace {

// v[0] = p(-1), v[1..8] = p0..p7, v[9] = p8.
void DcOffsetMode(std::uint8_t* s, long across, int q) {
  // A copy, because the loop below overwrites s while later outputs still need the unfiltered
  // samples.
  int v[10];
  for (int k = 0; k < 10; ++k) v[k] = s[k * across];
  // The outer neighbour pads the filter only if it is within q of the end sample; otherwise it
  // belongs to other content and the end sample is repeated. With q 5, neighbour 100 and end
  // sample 110, the padding is 110.
  const int left = std::abs(v[0] - v[1]) > q ? v[1] : v[0];
  const int right = std::abs(v[9] - v[8]) > q ? v[8] : v[9];
  static constexpr int kWeights[9] = {1, 1, 2, 2, 4, 2, 2, 1, 1};
  for (int n = 1; n <= 8; ++n) {
    int sum = 0;
    for (int k = -4; k <= 4; ++k) {
      const int m = n + k;
      sum += kWeights[k + 4] * (m < 1 ? left : m > 8 ? right : v[m]);
    }
    s[n * across] = static_cast<std::uint8_t>(sum >> 4);
  }
}

// 5 (b - c) + 2 (d - a) over four samples a b | c d.
inline int Measure(int a, int b, int c, int d) { return 5 * (b - c) + 2 * (d - a); }

void DefaultMode(std::uint8_t* s, long across, int q) {
  int v[10];
  for (int k = 0; k < 10; ++k) v[k] = s[k * across];
  const int p0 = v[1], p1 = v[2], p2 = v[3], p3 = v[4], p4 = v[5], p5 = v[6], p6 = v[7], p7 = v[8];
  const int a = std::abs(Measure(p2, p3, p4, p5));
  // A step this large for the quantiser is taken as picture content and kept.
  if (a >= 8 * q) return;
  const int a1 = std::abs(Measure(p0, p1, p2, p3));
  const int a2 = std::abs(Measure(p4, p5, p6, p7));
  // For 100s meeting 110s at q 10, a is |5 * -10 + 2 * 10| = 30 and a1 and a2 are 0, so d = 150 >>
  // 6 = 2 and the edge becomes 102 | 108.
  int d = (5 * (a - std::min({a, a1, a2}))) >> 6;
  // At most half the step, so the two samples cannot pass each other.
  d = std::min(d, std::abs(p3 - p4) / 2);
  if (d <= 0) return;
  if (p3 > p4) {
    s[4 * across] = static_cast<std::uint8_t>(p3 - d);
    s[5 * across] = static_cast<std::uint8_t>(p4 + d);
  } else {
    s[4 * across] = static_cast<std::uint8_t>(p3 + d);
    s[5 * across] = static_cast<std::uint8_t>(p4 - d);
  }
}

}  // namespace

void DeblockEdge(std::uint8_t* first, long along, long across, int length, int q) {
  for (int g = 0; g + 4 <= length; g += 4) {
    int flat = 0;
    bool smooth = true;  // |p0 - p7| <= 2 Q in every column of the group
    for (int i = g; i < g + 4; ++i) {
      const std::uint8_t* s = first + i * along;
      for (int k = 1; k < 8; ++k) flat += std::abs(s[k * across] - s[(k + 1) * across]) <= 1;
      smooth &= std::abs(s[across] - s[8 * across]) <= 2 * q;
    }
    for (int i = g; i < g + 4; ++i) {
      std::uint8_t* s = first + i * along;
      // Out of 28 neighbour pairs (7 in each of 4 segments). A flat group that is not smooth holds
      // a real step and stays untouched.
      if (flat >= 16) {
        if (smooth) DcOffsetMode(s, across, q);
      } else {
        DefaultMode(s, across, q);
      }
    }
  }
}

BlockLevels MeasureBlock(const Plane& p, int x, int y) {
  BlockLevels l{255, 0};
  for (int r = 0; r < 8; ++r) {
    const std::uint8_t* s = p.data + static_cast<long>(y + r) * p.stride + x;
    for (int c = 0; c < 8; ++c) {
      l.min = std::min<int>(l.min, s[c]);
      l.max = std::max<int>(l.max, s[c]);
    }
  }
  return l;
}

void DeringBlock(const Plane& p, int width, int height, int x, int y, int threshold, int q) {
  // Binary index of the 10 x 10 samples around the block; 2 outside the picture.
  std::uint8_t index[10][10];
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 10; ++c) {
      const int yy = y + r - 1, xx = x + c - 1;
      index[r][c] = (yy < 0 || xx < 0 || yy >= height || xx >= width)
                        ? 2
                        : p.data[static_cast<long>(yy) * p.stride + xx] >= threshold;
    }
  }
  const int maxDiff = q / 2;
  // Results wait here so that each sample is filtered from unfiltered neighbours.
  std::uint8_t out[8][8];
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const std::uint8_t* s = p.data + static_cast<long>(y + r) * p.stride + x + c;
      out[r][c] = *s;
      // index is shifted by one, so rows r to r + 2 and columns c to c + 2 are the neighbourhood
      // of sample (r, c). The mark 2 matches neither side, which keeps the sum below inside the
      // picture.
      const int first = index[r][c];
      bool same = first != 2;
      for (int dr = 0; dr < 3 && same; ++dr)
        for (int dc = 0; dc < 3; ++dc) same &= index[r + dr][c + dc] == first;
      if (!same) continue;
      const long st = p.stride;
      const int sum = s[-st - 1] + 2 * s[-st] + s[-st + 1] + 2 * s[-1] + 4 * s[0] + 2 * s[1] + s[st - 1] +
                      2 * s[st] + s[st + 1];
      const int filtered = (sum + 8) >> 4;
      // With q 9 the limit is 4: a sample of 100 filtered to 109 is stored as 104.
      out[r][c] = static_cast<std::uint8_t>(std::clamp(filtered, s[0] - maxDiff, s[0] + maxDiff));
    }
  }
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) p.data[static_cast<long>(y + r) * p.stride + x + c] = out[r][c];
}

}  // namespace dvr::usb
