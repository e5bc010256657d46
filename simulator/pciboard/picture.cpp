#include "picture.h"

#include <cmath>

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

// Digit shown at glyph column `col` (or -1), and the column inside the digit.
int DigitAt(const PictureRow& w, int col, int* inner) {
  auto pick = [&](int start, int count, int64_t value) -> int {
    if (col < start || col >= start + 4 * count) return -1;
    const int index = (col - start) / 4;
    *inner = (col - start) % 4;
    if (*inner == 3) return -1;  // gap between digits
    for (int i = count - 1; i > index; --i) value /= 10;
    return static_cast<int>(value % 10);
  };
  int d = pick(kCameraCol, 2, w.camera);
  if (d >= 0) return d;
  return pick(kCounterCol, kCounterDigits, w.frame % 1000000);
}

}  // namespace

void DrawCameraRow(const PictureRow& w, int y_full, int width, uint8_t* out) {
  const int h = w.full_height > 0 ? w.full_height : 480;
  if (y_full < 0) y_full = 0;
  if (y_full >= h) y_full = h - 1;
  const int grid_row = y_full * kGridRows / h;
  const double angle = (w.camera - 1) * 2 * 3.14159265358979 / 16;
  const uint8_t u = static_cast<uint8_t>(128 + 90 * std::cos(angle));
  const uint8_t v = static_cast<uint8_t>(128 + 90 * std::sin(angle));
  const uint8_t base_y = static_cast<uint8_t>(60 + 100 * y_full / h);
  const int bar_center = static_cast<int>((w.ms % 4000) * kFullWidth / 4000);
  const bool bar_row = grid_row >= kGridRows - 3;
  const bool motion_row = w.motion && y_full >= w.motion->y && y_full < w.motion->y + w.motion->h;

  for (int x = 0; x < width; x += 2) {
    uint8_t ys[2];
    uint8_t cu = u, cv = v;
    for (int k = 0; k < 2; ++k) {
      const int xs = (x + k) * kFullWidth / width;  // column of the full picture
      uint8_t y = base_y;
      if (grid_row < kBandRows) {
        y = kBlack;
        cu = cv = 128;
        const int col = xs * kGridCols / kFullWidth;
        int inner = 0;
        const int digit = DigitAt(w, col, &inner);
        const int r = grid_row - kDigitRow;
        if (digit >= 0 && r >= 0 && r < 5 && (kDigits[digit][r] >> (2 - inner) & 1)) y = kWhite;
      } else if (motion_row && xs >= w.motion->x && xs < w.motion->x + w.motion->w) {
        y = ((xs / 8 + y_full / 8 + w.frame) & 1) ? 220 : 30;
      } else if (bar_row && std::abs(xs - bar_center) < kFullWidth / 32) {
        y = 225;
      }
      ys[k] = y;
    }
    out[2 * x + 0] = cu;
    out[2 * x + 1] = ys[0];
    if (x + 1 < width) {
      out[2 * x + 2] = cv;
      out[2 * x + 3] = ys[1];
    }
  }
}

void DrawCameraPicture(const PictureRow& what, int width, int height, uint8_t* out) {
  const int h = what.full_height > 0 ? what.full_height : 480;
  for (int y = 0; y < height; ++y) {
    DrawCameraRow(what, static_cast<int>((static_cast<int64_t>(y) * h + h / 2) / height), width,
                  out + static_cast<size_t>(y) * width * 2);
  }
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
