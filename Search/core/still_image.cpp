/*
 * Makes still pictures from a 32-bit frame, stamps them, encodes and saves them, and works out
 * where they go on paper and on screen. MakeStillCopy turns the frame into a bottom-up 24-bit
 * picture; ComposeStill copies that and draws the date and mark on the copy, and StillFileImage
 * puts a bitmap header before the same bytes. The stamp's digits are built once from seven-segment
 * runs, and their pixels pass through SetPixel, which clips at the picture's edges.
 * SaveMainPicture takes the 32-bit frame directly and skips the still copy.
 */
#include "still_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "VelMarWaterMark0100/wm_embed.h"
#include "base/atomic_file.h"
#include "bmp/bmp_file.h"
#include "util/text_case.h"

namespace dvr::search {

namespace {

// Seven segments of the digit cells, as (row, first column, last column) runs
// and (column, first row, last row) runs.
struct Run {
  bool across;  // a row run, else a column run
  // Both ends are inclusive: {true, 0, 1, 5} lights row 0, columns 1 to 5.
  int line, from, to;
};
enum Segment { kTop, kMiddle, kBottom, kUpperLeft, kUpperRight, kLowerLeft, kLowerRight };
// The order must match Segment, whose values serve as index here and as bit number in Bit(). Each
// segment is two pixels thick, one run shorter than the other by a pixel at each end: kTop gives
// row 0 the bits 0x3E and row 1 the bits 0x1C.
constexpr std::array<std::array<Run, 2>, 7> kSegments{{
    {{{true, 0, 1, 5}, {true, 1, 2, 4}}},
    {{{true, 6, 2, 4}, {true, 7, 1, 5}}},
    {{{true, 13, 2, 4}, {true, 14, 1, 5}}},
    {{{false, 0, 1, 6}, {false, 1, 2, 5}}},
    {{{false, 6, 1, 6}, {false, 5, 2, 5}}},
    {{{false, 0, 8, 13}, {false, 1, 9, 12}}},
    {{{false, 6, 8, 13}, {false, 5, 9, 12}}},
}};
constexpr uint8_t Bit(Segment s) { return uint8_t(1u << s); }
constexpr uint8_t kAll = 0x7F;
// Indexed by the digit itself. The entry for 1 has the two right-hand segments, bits 4 and 6,
// which makes 0x50.
constexpr std::array<uint8_t, 10> kDigitSegments{
    uint8_t(kAll & ~Bit(kMiddle)),
    uint8_t(Bit(kUpperRight) | Bit(kLowerRight)),
    uint8_t(Bit(kTop) | Bit(kUpperRight) | Bit(kMiddle) | Bit(kLowerLeft) | Bit(kBottom)),
    uint8_t(Bit(kTop) | Bit(kUpperRight) | Bit(kMiddle) | Bit(kLowerRight) | Bit(kBottom)),
    uint8_t(Bit(kUpperLeft) | Bit(kUpperRight) | Bit(kMiddle) | Bit(kLowerRight)),
    uint8_t(Bit(kTop) | Bit(kUpperLeft) | Bit(kMiddle) | Bit(kLowerRight) | Bit(kBottom)),
    uint8_t(kAll & ~Bit(kUpperRight)),
    uint8_t(Bit(kTop) | Bit(kUpperLeft) | Bit(kUpperRight) | Bit(kLowerRight)),
    kAll,
    uint8_t(kAll & ~Bit(kLowerLeft)),
};

void Light(GlyphRows& g, int row, int column) { g[size_t(row)] |= uint8_t(1u << column); }

GlyphRows FromSegments(uint8_t segments) {
  GlyphRows g{};
  for (int s = 0; s < 7; ++s) {
    if (!(segments & (1u << s))) continue;
    // A row run keeps the row and walks the columns; a column run swaps the two arguments. Runs
    // may overlap, since Light only ORs bits in.
    for (const Run& r : kSegments[size_t(s)])
      for (int k = r.from; k <= r.to; ++k) r.across ? Light(g, r.line, k) : Light(g, k, r.line);
  }
  return g;
}

std::array<GlyphRows, 12> BuildGlyphs() {
  std::array<GlyphRows, 12> glyphs{};
  for (int d = 0; d < 10; ++d) glyphs[size_t(d)] = FromSegments(kDigitSegments[size_t(d)]);
  // Takes one pixel out of the 3: row 12, column 5, the lower end of the inner run of its lower
  // right segment. This must follow the loop that builds the digits.
  glyphs[3][12] &= uint8_t(~(1u << 5));
  glyphs[10] = FromSegments(Bit(kBottom));
  // Two diamonds, one above the other, with rows 1, 3, 3 and 1 pixels wide: the upper fills rows 2
  // to 5, the lower rows 9 to 12.
  for (int top : {2, 9}) {
    Light(glyphs[11], top, 3);
    for (int c = 2; c <= 4; ++c) Light(glyphs[11], top + 1, c), Light(glyphs[11], top + 2, c);
    Light(glyphs[11], top + 3, 3);
  }
  return glyphs;
}

// Bytes are stored low first by shifting, so the header comes out the same whatever the host's
// byte order.
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void SetPixel(StillPicture* p, int bottom_row, int column, uint8_t b, uint8_t g, uint8_t r) {
  // Clipping happens here and nowhere else: in a picture too small for the stamp or mark, the part
  // outside is dropped instead of being written past the buffer.
  if (bottom_row < 0 || bottom_row >= p->height || column < 0 || column >= p->width) return;
  uint8_t* d = p->BottomRow(bottom_row) + size_t(column) * 3;
  d[0] = b, d[1] = g, d[2] = r;
}

void StampGlyph(StillPicture* p, int glyph, int column) {
  const GlyphRows& g = StampGlyphs()[size_t(glyph)];
  // Glyph row 0 lands on bottom row 16 and row 15 on bottom row 1, so the lowest picture row stays
  // free. Unlit bits write nothing and the picture shows through.
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 8; ++c)
      if (g[size_t(r)] & (1u << c)) SetPixel(p, 16 - r, column + c, 0, 0, 255);
}

void StampNumber(StillPicture* p, int value, int digits, int column) {
  // Works from the last digit leftwards, 8 columns a digit, with leading zeros: 2024 at column 200
  // puts its 4 at 224 and its first 2 at 200. Digits beyond the given count are dropped.
  for (int i = digits - 1; i >= 0; --i, value /= 10) StampGlyph(p, value % 10, column + 8 * i);
}

}  // namespace

StillPicture MakeStillCopy(const uint8_t* bgrx, int width, int height) {
  StillPicture p;
  p.width = std::max(width, 0);
  p.height = std::max(height, 0);
  // The zero fill also sets the padding bytes, which the copy loop never touches. A width of 3
  // needs 9 bytes and gets a stride of 12.
  p.bgr.assign(p.stride() * size_t(p.height), 0);
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* s = bgrx + size_t(y) * size_t(p.width) * 4;
    // Turns the rows over: the source's top row, y = 0, goes to the last stored row.
    uint8_t* d = p.BottomRow(p.height - 1 - y);
    for (int x = 0; x < p.width; ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
  }
  return p;
}

const std::array<GlyphRows, 12>& StampGlyphs() {
  // Built on the first call and shared afterwards; the language makes this initialization
  // thread-safe.
  static const std::array<GlyphRows, 12> glyphs = BuildGlyphs();
  return glyphs;
}

const std::array<std::array<uint8_t, 16>, 16>& CornerMark() {
  static constexpr std::array<std::array<uint8_t, 16>, 16> mark{{
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 23, 40, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 167, 141, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 1, 167, 223, 10, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 122, 255, 255, 141, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 61, 223, 255, 255, 223, 57, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 12, 167, 255, 255, 255, 255, 223, 28, 0, 0, 0, 0},
      {0, 0, 0, 1, 167, 255, 255, 255, 255, 255, 255, 223, 3, 0, 0, 0},
      {0, 0, 0, 88, 255, 255, 255, 255, 255, 255, 255, 255, 73, 0, 0, 0},
      {0, 0, 0, 167, 255, 255, 255, 255, 255, 255, 255, 255, 193, 0, 0, 0},
      {0, 0, 0, 223, 255, 255, 255, 255, 255, 255, 255, 255, 223, 0, 0, 0},
      {0, 0, 0, 167, 255, 255, 255, 255, 255, 255, 255, 255, 166, 0, 0, 0},
      {0, 0, 0, 36, 223, 255, 255, 255, 255, 255, 255, 223, 40, 0, 0, 0},
      {0, 0, 0, 0, 122, 223, 255, 255, 255, 255, 223, 141, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 36, 167, 223, 223, 223, 73, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 10, 10, 0, 0, 0, 0, 0, 0, 0},
  }};
  return mark;
}

// The whole stamp is 152 columns wide, so it ends at 352 in a 352-wide picture and at 702 in a
// 704-wide one.
int StampColumn(int width) { return (width == 704 ? 350 : 0) + 200; }

void ComposeStill(const StillPicture& clean, const SYSTEMTIME& t, bool date, bool mark, StillPicture* working) {
  *working = clean;
  if (date) {
    // Offsets follow from 8 columns a glyph: the year takes 32, the separator 8, so the month
    // starts at 40. The day ends at 80 and the hour starts at 88, leaving one blank cell between
    // date and time.
    const int x = StampColumn(clean.width);
    StampNumber(working, t.wYear, 4, x);
    StampGlyph(working, 10, x + 32);
    StampNumber(working, t.wMonth, 2, x + 40);
    StampGlyph(working, 10, x + 56);
    StampNumber(working, t.wDay, 2, x + 64);
    StampNumber(working, t.wHour, 2, x + 88);
    StampGlyph(working, 11, x + 104);
    StampNumber(working, t.wMinute, 2, x + 112);
    StampGlyph(working, 11, x + 128);
    StampNumber(working, t.wSecond, 2, x + 136);
  }
  if (mark) {
    const auto& m = CornerMark();
    // Column j = 0 of the table goes to the right edge, which mirrors the mark. A lit pixel is
    // replaced, not blended: a value of 23 leaves blue 23 with green and red 0.
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j)
        if (const uint8_t blue = m[size_t(i)][size_t(j)])
          SetPixel(working, clean.height - 1 - i, clean.width - 1 - j, blue, 0, 0);
  }
}

std::vector<uint8_t> StillFileImage(const StillPicture& p) {
  const uint32_t bits = uint32_t(p.bgr.size());
  // 54 is the 14-byte file header plus the 40-byte info header. Fields not set below stay zero,
  // among them the compression field, where zero means uncompressed. A 352 x 240 picture has
  // 253440 picture bytes, so its file is 253494 long.
  std::vector<uint8_t> file(54 + size_t(bits), 0);
  file[0] = 'B', file[1] = 'M';
  Put32(&file[2], 54 + bits);
  Put32(&file[10], 54);
  Put32(&file[14], 40);
  Put32(&file[18], uint32_t(p.width));
  // A positive height tells bitmap readers that the rows run bottom-up, which is how StillPicture
  // stores them.
  Put32(&file[22], uint32_t(p.height));
  Put16(&file[26], 1);
  Put16(&file[28], 24);
  Put32(&file[34], bits);
  // An empty picture has no byte at index 54, so the copy must be skipped.
  if (bits) std::memcpy(&file[54], p.bgr.data(), bits);
  return file;
}

// Only the last extension counts, so "a.bmp.txt" is refused; so is a bare ".bmp", which
// std::filesystem takes as a name without extension.
bool SaveNameAccepted(const std::filesystem::path& path) { return EqualNoCase(path.extension().string(), ".BMP"); }

Status SaveMainPicture(const std::filesystem::path& path, const uint8_t* bgrx, int width, int height) {
  if (width <= 0 || height <= 0) return Status::Error(kFileOpenError);
  const std::vector<uint8_t> file = bmp::EncodeBmp32(bgrx, width, height);
  if (!WriteFileAtomic(path, file.data(), file.size(), AtomicMode::kReplace, 0644)) return Status::Error(kFileOpenError);
  return Status::Ok();
}

Status SaveStillPicture(const std::filesystem::path& path, const StillPicture& picture, bool watermark) {
  if (picture.width <= 0 || picture.height <= 0) return Status::Error(kFileOpenError);
  std::vector<uint8_t> file = StillFileImage(picture);
  if (watermark) {
    // The call is passed only the file's size, so the output buffer gets room for 4 bytes a pixel
    // and 100 more: 338020 bytes for 352 x 240. The max keeps the resize below from ever
    // lengthening the result.
    std::vector<uint8_t> marked(std::max(size_t(picture.width) * size_t(picture.height) * 4 + 100, file.size()), 0);
    // Returning before the write is what keeps an unmarked file from being saved when a watermark
    // was asked for.
    if (WM_DrawWaterMarkBuffer(marked.data(), file.data(), file.size()) != 1) return Status::Error(kWatermarkError);
    marked.resize(file.size());
    file.swap(marked);
  }
  if (!WriteFileAtomic(path, file.data(), file.size(), AtomicMode::kReplace, 0644)) return Status::Error(kFileOpenError);
  return Status::Ok();
}

PrintPlacement PlacePrint(int width, int height, int page_width, int page_height, int dpi_x, int dpi_y) {
  const int ref_width = width > 352 ? 720 : 360;
  int ref_height = height > 288 ? 580 : 290;
  // A wide picture of few lines, such as 704 x 240, is printed as tall as a full one; with 290 the
  // height below would come to 1 inch instead of 3.
  if (ref_width == 720 && ref_height == 290) ref_height = 580;
  PrintPlacement out;
  out.picture.w = 4 * dpi_x;
  // Integer steps from left to right: 580 * 4 / 720 gives 3, so at 600 dpi the picture is 2400
  // wide and 1800 high.
  out.picture.h = ref_height * 4 / ref_width * dpi_y;
  out.picture.x = (page_width - out.picture.w) / 2;
  out.picture.y = page_height / 3;
  out.fontHeight = dpi_y * 20 / 70;
  for (int i = 0; i < 4; ++i) out.lineTop[size_t(i)] = out.picture.bottom() + 8 + i * out.fontHeight;
  return out;
}

std::array<std::string, 4> PrintLines(int language, const SYSTEMTIME& t, int camera, const std::string& title) {
  char date[48], time[48], number[32];
  // For 14 May 2024, language 1 gives 2024-05-14, 5 gives 14.05.2024, 12 gives 2024.05.14, and an
  // unlisted one 14/05/2024.
  switch (language) {
    case 1: case 2: case 10: std::snprintf(date, sizeof date, "Date : %04d-%02d-%2d", t.wYear, t.wMonth, t.wDay); break;
    case 5: case 8: std::snprintf(date, sizeof date, "Date : %02d.%02d.%04d", t.wDay, t.wMonth, t.wYear); break;
    case 12: std::snprintf(date, sizeof date, "Date : %04d.%02d.%2d", t.wYear, t.wMonth, t.wDay); break;
    default: std::snprintf(date, sizeof date, "Date : %02d/%02d/%04d", t.wDay, t.wMonth, t.wYear); break;
  }
  std::snprintf(time, sizeof time, "Time : %02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
  // Cameras count from 0 inside the program and from 1 on paper.
  std::snprintf(number, sizeof number, "Camera No.%d", camera + 1);
  return {date, time, number, "Install Position : " + title};
}

StillPlace StillDialogPlace(int w, int h) {
  // Counts how many screen heights fit in the width, so a desktop of two screens side by side puts
  // the dialog on the left one: 2560 x 1024 gives ratio 2 and x = 640 - 492 = 148, the same as
  // 1280 x 1024. The max keeps the divisor above zero when the screen is taller than wide.
  const int ratio = h > 0 ? std::max(w / h, 1) : 1;
  return {w / (ratio * 2) - 492, h / 2 - 364};
}

StillPlace StillPicturePosition(int width, int height, int window_width, int window_height) {
  // In a 704 x 480 window this gives 176, 120, which centres a 352 x 240 picture. The height is
  // not looked at, so taller pictures of this width start at the same point.
  if (width == 352) return {window_width / 2 - 176, window_height / 2 - 120};
  if (width == 704 && (height == 240 || height == 288)) return {0, window_height / 2 - 120};
  return {0, 0};
}

}  // namespace dvr::search
