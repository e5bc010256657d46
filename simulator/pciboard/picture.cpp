#include "picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace dvr::sim {
namespace {

constexpr int kGridCols = 44, kGridRows = 30;  // glyph cells across and down
constexpr int kCameraCol = 2, kCounterCol = 12, kDigitRow = 1, kBandRows = 7;
constexpr int kCounterDigits = 6;

// 3 x 5 block digits, one row of three bits per line, top first.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

constexpr uint8_t kBlack = 16, kWhite = 235;

constexpr int kGlyphWidth = kFullWidth / kGridCols;  // 16 columns of the full picture
constexpr int kBarHalf = kFullWidth / 32;             // the bar is 2 * kBarHalf - 1 columns wide

int FullHeight(const PictureRow& w) { return w.full_height > 0 ? w.full_height : 480; }
int GridRow(int y_full, int h) { return y_full * kGridRows / h; }

// The columns of the full picture the bar covers: [first, second).
std::pair<int, int> BarColumns(const PictureRow& w) {
  const int center = static_cast<int>((w.ms % 4000) * kFullWidth / 4000);
  return {center - kBarHalf + 1, center + kBarHalf};
}

// Pixels [*x0, *x1) of a row `width` wide show columns [xs0, xs1) of the full
// picture (pixel x shows column x * kFullWidth / width).
void Span(int xs0, int xs1, int width, int* x0, int* x1) {
  auto first_at = [&](int xs) {
    const int64_t x = (int64_t{std::max(xs, 0)} * width + kFullWidth - 1) / kFullWidth;
    return static_cast<int>(std::min<int64_t>(x, width));
  };
  *x0 = first_at(xs0);
  *x1 = first_at(xs1);
}

// The pixels of a row being drawn: [x0, x1).
struct Part {
  int x0, x1;
};

// Sets the luma of pixels [x0, x1) that lie in `part`.
void SetLuma(uint8_t* row, Part part, int x0, int x1, uint8_t y) {
  for (int x = std::max(x0, part.x0); x < std::min(x1, part.x1); ++x) row[2 * x + 1] = y;
}

// The base picture's luma, the same all along a row: black in the band, a
// ramp below it.
uint8_t BaseLuma(int y_full, int h) {
  return GridRow(y_full, h) < kBandRows ? kBlack : static_cast<uint8_t>(60 + 100 * y_full / h);
}

// The digit the stamp shows at each place of `value` (count places, the last
// one first), -1 where it shows none.
void ShownDigits(int64_t value, int count, int* digits) {
  for (int i = count - 1; i >= 0; --i, value /= 10) digits[i] = value % 10 < 0 ? -1 : static_cast<int>(value % 10);
}

// The digits of one band row: the camera number, then the frame counter.
void StampDigits(const PictureRow& w, int r, int width, Part part, uint8_t* out) {
  // The columns of the full picture the part's pixels show: digits elsewhere
  // are passed over.
  const int shown_from = part.x0 * kFullWidth / width, shown_to = (part.x1 - 1) * kFullWidth / width + 1;
  auto stamp = [&](int start, int count, int64_t value) {
    for (int i = count - 1; i >= 0; --i, value /= 10) {
      if (value % 10 < 0) continue;  // a negative number shows no digits
      const int first = (start + 4 * i) * kGlyphWidth;
      if (first >= shown_to || first + 3 * kGlyphWidth <= shown_from) continue;
      const uint8_t bits = kDigits[value % 10][r];
      for (int c = 0; c < 3; ++c) {
        if (!(bits >> (2 - c) & 1)) continue;
        const int col = start + 4 * i + c;
        int x0, x1;
        Span(col * kGlyphWidth, (col + 1) * kGlyphWidth, width, &x0, &x1);
        SetLuma(out, part, x0, x1, kWhite);
      }
    }
  };
  stamp(kCameraCol, 2, w.camera);
  stamp(kCounterCol, kCounterDigits, w.frame % 1000000);
}

// Copies bytes [from, to) of `src` to the same places of `dst`. The whole
// 64-byte lines of `dst` among them go straight to memory: a line is not read
// first only to be overwritten (a DMA target's rows are far apart and rarely
// in cache, and each line fetched costs more than all its drawing).
void StreamBytes(const uint8_t* src, uint8_t* dst, size_t from, size_t to) {
#if defined(__x86_64__)
  const uint8_t* s = src + from;
  uint8_t* d = dst + from;
  size_t n = to - from;
  const size_t head = std::min(n, static_cast<size_t>(-reinterpret_cast<uintptr_t>(d) & 63));
  std::memcpy(d, s, head);
  s += head, d += head, n -= head;
  for (; n >= 64; n -= 64, s += 64, d += 64) {
    for (int k = 0; k < 4; ++k) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(d) + k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s) + k));
    }
  }
  std::memcpy(d, s, n);
#else
  std::memcpy(dst + from, src + from, to - from);
#endif
}

}  // namespace

void CameraPictures::WritesDone() {
#if defined(__x86_64__)
  _mm_sfence();
#endif
}

void CameraPictures::FillBase(const PictureRow& w, int y_full, int x0, int x1, uint8_t* out) {
  // One camera's colour field: its chroma for each of the 16 cameras, found once.
  static const std::array<std::pair<uint8_t, uint8_t>, 16> kChroma = [] {
    std::array<std::pair<uint8_t, uint8_t>, 16> c{};
    for (int k = 0; k < 16; ++k) {
      const double angle = k * 2 * 3.14159265358979 / 16;
      c[k] = {static_cast<uint8_t>(128 + 90 * std::cos(angle)), static_cast<uint8_t>(128 + 90 * std::sin(angle))};
    }
    return c;
  }();
  const int h = FullHeight(w);
  const bool band = GridRow(y_full, h) < kBandRows;
  const auto [u, v] = kChroma[static_cast<unsigned>(w.camera - 1) % 16];
  const uint8_t luma = BaseLuma(y_full, h);
  uint8_t run[64 + 4];
  for (int i = 0; i < 64 + 4; i += 4) {
    run[i] = band ? 128 : u;
    run[i + 1] = luma;
    run[i + 2] = band ? 128 : v;
    run[i + 3] = luma;
  }
  for (size_t at = 2 * static_cast<size_t>(x0), end = 2 * static_cast<size_t>(x1); at < end; at += 64) {
    std::memcpy(out + at, run + (at & 3), std::min<size_t>(64, end - at));
  }
}

void CameraPictures::DrawRow(const PictureRow& w, int y_full, int width, uint8_t* out) {
  const int h = FullHeight(w);
  DrawPart(w, std::clamp(y_full, 0, h - 1), width, 0, width, out);
}

void CameraPictures::DrawPart(const PictureRow& w, int y_full, int width, int x0, int x1, uint8_t* out,
                              bool luma_only) {
  const Part part{std::clamp(x0, 0, width), std::clamp(x1, 0, width)};
  if (part.x0 >= part.x1) return;
  if (luma_only) {
    SetLuma(out, part, part.x0, part.x1, BaseLuma(y_full, FullHeight(w)));
  } else {
    FillBase(w, y_full, part.x0, part.x1, out);
  }
  const int grid_row = GridRow(y_full, FullHeight(w));
  if (grid_row < kBandRows) {
    const int r = grid_row - kDigitRow;
    if (r >= 0 && r < 5) StampDigits(w, r, width, part, out);
    return;
  }
  if (grid_row >= kGridRows - 3) {  // the bar, under any motion
    const auto [from, to] = BarColumns(w);
    Span(from, to, width, &x0, &x1);
    SetLuma(out, part, x0, x1, 225);
  }
  if (w.motion && y_full >= w.motion->y && y_full < w.motion->y + w.motion->h) {
    // A checkerboard of 8-column cells that flips every frame.
    const int from = std::max(w.motion->x, 0), to = std::min(w.motion->x + w.motion->w, kFullWidth);
    for (int cell = from / 8; cell * 8 < to; ++cell) {
      Span(std::max(from, cell * 8), std::min(to, cell * 8 + 8), width, &x0, &x1);
      SetLuma(out, part, x0, x1, ((cell + y_full / 8 + w.frame) & 1) ? 220 : 30);
    }
  }
}

void CameraPictures::RedrawRow(const PictureRow& before, const PictureRow& w, int y_full, int width,
                               uint8_t* out) {
  const int h = FullHeight(w);
  y_full = std::clamp(y_full, 0, h - 1);
  if (before.camera != w.camera || FullHeight(before) != h) {
    DrawPart(w, y_full, width, 0, width, out);
    return;
  }
  // Most rows of a picture hold neither digits, nor the bar, nor motion:
  // passed over without working out their glyph row (y * kGridRows / h is
  // compared, not divided).
  const int64_t at30 = int64_t{y_full} * kGridRows;
  const bool in_band = at30 < int64_t{kBandRows} * h;
  const bool digits = at30 >= int64_t{kDigitRow} * h && at30 < int64_t{kDigitRow + 5} * h;
  const bool bar = at30 >= int64_t{kGridRows - 3} * h;
  auto moving = [&](const PictureRow& p) {
    return p.motion && y_full >= p.motion->y && y_full < p.motion->y + p.motion->h;
  };
  const bool motion_here = moving(before) || moving(w);
  if (in_band ? !digits : !bar && !motion_here) return;
  // The row holds the same camera's picture: only columns [from, to) of the
  // full picture are drawn anew, as the whole 64-byte lines of the target
  // that hold them.
  const uintptr_t at = reinterpret_cast<uintptr_t>(out);
  // Without motion a row's new columns depend only on the frames, its band
  // glyph row or the bar, its brightness and where its lines begin: the same
  // as the last row's, they are in row_ already.
  RowKey key{!motion_here && (at & 1) == 0, w.camera, h, width, static_cast<int>(at & 63),
             in_band ? GridRow(y_full, h) : -1, BaseLuma(y_full, h), before.frame, before.ms, w.frame, w.ms};
  if (key.valid && key == last_) {
    for (int i = 0; i < last_count_; ++i) {
      StreamBytes(row_.data(), out, 2 * static_cast<size_t>(last_runs_[i][0]), 2 * static_cast<size_t>(last_runs_[i][1]));
    }
    return;
  }
  struct Run {
    int x0, x1;
  };
  Run runs[kMostRuns];
  int count = 0;
  auto redraw = [&](int from, int to) {
    int x0, x1;
    Span(from, to, width, &x0, &x1);
    if (x0 >= x1) return;
    if ((at & 1) || count == static_cast<int>(std::size(runs))) {  // their luma only, in place
      DrawPart(w, y_full, width, x0, x1, out, true);
      key.valid = false;
      return;
    }
    const int64_t b0 = static_cast<int64_t>((at + 2 * x0) & ~uintptr_t{63}) - static_cast<int64_t>(at);
    const int64_t b1 = static_cast<int64_t>((at + 2 * x1 + 63) & ~uintptr_t{63}) - static_cast<int64_t>(at);
    runs[count++] = {static_cast<int>(std::max<int64_t>(b0, 0) / 2),
                     static_cast<int>(std::min<int64_t>(b1, 2 * int64_t{width}) / 2)};
  };
  auto flush = [&] {
    std::sort(runs, runs + count, [](const Run& a, const Run& b) { return a.x0 < b.x0; });
    if (count > 0 && row_.size() < static_cast<size_t>(width) * 2) row_.resize(static_cast<size_t>(width) * 2);
    // row_ holds these runs afterwards, and nothing else drawn in it.
    last_ = key;
    last_count_ = 0;
    for (int i = 0; i < count;) {
      Run r = runs[i++];
      while (i < count && runs[i].x0 <= r.x1) r.x1 = std::max(r.x1, runs[i++].x1);
      DrawPart(w, y_full, width, r.x0, r.x1, row_.data());
      StreamBytes(row_.data(), out, 2 * static_cast<size_t>(r.x0), 2 * static_cast<size_t>(r.x1));
      last_runs_[last_count_][0] = r.x0;
      last_runs_[last_count_++][1] = r.x1;
    }
  };
  const int grid_row = GridRow(y_full, h);
  if (grid_row < kBandRows) {
    const int r = grid_row - kDigitRow;
    if (r < 0 || r >= 5) return;
    // The camera number stays; of the counter, the glyph cells that flip.
    int was[kCounterDigits], now[kCounterDigits];
    ShownDigits(before.frame % 1000000, kCounterDigits, was);
    ShownDigits(w.frame % 1000000, kCounterDigits, now);
    for (int i = 0; i < kCounterDigits; ++i) {
      if (was[i] == now[i]) continue;
      const int bits_was = was[i] < 0 ? 0 : kDigits[was[i]][r], bits_now = now[i] < 0 ? 0 : kDigits[now[i]][r];
      for (int c = 0; c < 3; ++c) {
        if (((bits_was ^ bits_now) >> (2 - c) & 1) == 0) continue;
        const int col = kCounterCol + 4 * i + c;
        redraw(col * kGlyphWidth, (col + 1) * kGlyphWidth);
      }
    }
    flush();
    return;
  }
  if (grid_row >= kGridRows - 3) {
    // Where the bar was or is, but not both: the columns it covers then and
    // now stay lit.
    const auto [a0, a1] = BarColumns(before);
    const auto [b0, b1] = BarColumns(w);
    redraw(std::min(a0, b0), std::max(a0, b0));
    redraw(std::min(a1, b1), std::max(a1, b1));
  }
  for (const PictureRow* p : {&before, &w}) {  // where motion was and where it is
    if (p->motion && y_full >= p->motion->y && y_full < p->motion->y + p->motion->h)
      redraw(p->motion->x, p->motion->x + p->motion->w);
  }
  flush();
}

CameraPictures::RowRanges CameraPictures::ChangingRows(const PictureRow& before, const PictureRow& what) {
  const int h = FullHeight(what);
  // The first row at or below grid row `g` (y * kGridRows >= g * h).
  auto first_of = [&](int g) { return (g * h + kGridRows - 1) / kGridRows; };
  RowRanges rows;
  rows.range[rows.count][0] = first_of(kDigitRow);
  rows.range[rows.count++][1] = first_of(kDigitRow + 5);
  rows.range[rows.count][0] = first_of(kGridRows - 3);
  rows.range[rows.count++][1] = h;
  for (const PictureRow* p : {&before, &what}) {
    if (p->motion) {
      rows.range[rows.count][0] = std::max(p->motion->y, 0);
      rows.range[rows.count++][1] = std::min(p->motion->y + p->motion->h, h);
    }
  }
  return rows;
}

void CameraPictures::DrawPicture(const PictureRow& what, int width, int height, uint8_t* out) {
  const int h = FullHeight(what);
  for (int y = 0; y < height; ++y) {
    DrawRow(what, static_cast<int>((static_cast<int64_t>(y) * h + h / 2) / height), width,
            out + static_cast<size_t>(y) * width * 2);
  }
}

void DrawCameraRow(const PictureRow& what, int y_full, int width, uint8_t* out) {
  CameraPictures().DrawRow(what, y_full, width, out);
}

void DrawCameraPicture(const PictureRow& what, int width, int height, uint8_t* out) {
  CameraPictures().DrawPicture(what, width, height, out);
}

std::optional<FrameStamp> ReadFrameStamp(const uint8_t* p, int width, int height, int stride) {
  if (p == nullptr || width < kGridCols || height < kGridRows) return std::nullopt;
  if (stride == 0) stride = width * 2;
  // Average luma over the middle half of a glyph cell.
  auto lit = [&](int col, int row) {
    const int x0 = (4 * col + 1) * width / (4 * kGridCols), x1 = (4 * col + 3) * width / (4 * kGridCols);
    const int y0 = (4 * row + 1) * height / (4 * kGridRows), y1 = (4 * row + 3) * height / (4 * kGridRows);
    long sum = 0, n = 0;
    for (int y = y0; y <= y1 && y < height; ++y) {
      for (int x = x0; x <= x1 && x < width; ++x) {
        sum += p[static_cast<size_t>(y) * stride + 2 * x + 1];
        ++n;
      }
    }
    return n > 0 && sum / n > 125;
  };
  auto read_digits = [&](int start, int count, int64_t* value) {
    *value = 0;
    for (int i = 0; i < count; ++i) {
      int best = -1, best_distance = 99;
      for (int d = 0; d < 10; ++d) {
        int distance = 0;
        for (int r = 0; r < 5; ++r) {
          for (int c = 0; c < 3; ++c) {
            const bool want = kDigits[d][r] >> (2 - c) & 1;
            distance += want != lit(start + 4 * i + c, kDigitRow + r);
          }
        }
        if (distance < best_distance) best = d, best_distance = distance;
      }
      if (best_distance != 0) return false;  // a wrong number is worse than none
      *value = *value * 10 + best;
    }
    return true;
  };
  int64_t camera, frame;
  if (!read_digits(kCameraCol, 2, &camera) || !read_digits(kCounterCol, kCounterDigits, &frame)) {
    return std::nullopt;
  }
  return FrameStamp{static_cast<int>(camera), frame};
}

}  // namespace dvr::sim
